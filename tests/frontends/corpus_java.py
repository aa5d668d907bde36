#!/usr/bin/env python3
"""The corpus check of corpus_tsjs.py for Java files, e.g. the JDK sources of
Debian's openjdk-17-source (lib/src.zip, unpacked).

    tests/frontends/corpus_java.py --binary build/src/app/kestrany ROOT...
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus_tsjs  # noqa: E402

if __name__ == "__main__":
    if not any(a == "--ext" or a.startswith("--ext=") for a in sys.argv[1:]):
        sys.argv[1:1] = ["--ext", ".java"]
    sys.exit(corpus_tsjs.main())
