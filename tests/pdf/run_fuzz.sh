#!/usr/bin/env bash
# Runs the PDF reader's fuzz driver over mutated fixtures for a bounded time.
#   run_fuzz.sh PDF_FUZZ_BINARY FIXTURE_DIR...
# The time is $KESTRANY_PDF_FUZZ_SECONDS (default 15); the seed
# $KESTRANY_PDF_FUZZ_SEED, else a fixed one so that a failure repeats. A
# failing input is saved in $TMPDIR (default /tmp) under its seed's name.
set -euo pipefail
binary="$1"
shift
seconds="${KESTRANY_PDF_FUZZ_SECONDS:-15}"
seed="${KESTRANY_PDF_FUZZ_SEED:-20261227}"
save="${TMPDIR:-/tmp}"
exec "$binary" --seconds "$seconds" --seed "$seed" --save "$save" "$@"
