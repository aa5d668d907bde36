#!/usr/bin/env python3
"""Runs real Dart files through the semantic path of the built kestrany.

Not part of ctest: it needs a corpus of .dart files given as roots (none ships
with the machine's packages). The checks are those of corpus_c.py.

    tests/frontends/corpus_dart.py --binary build/src/app/kestrany [--limit 300] roots...
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corpus_c import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(default_lang="dart", default_roots=(".",)))
