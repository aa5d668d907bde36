#!/usr/bin/env bash
# Runs the PDF reader's fuzz driver over mutated fixtures for a bounded time.
#   run_fuzz.sh PDF_FUZZ_BINARY FIXTURE_DIR [SECONDS]
# SECONDS defaults to $KESTRANY_PDF_FUZZ_SECONDS, else 15; the seed to
# $KESTRANY_PDF_FUZZ_SEED, else a fixed one so that a failure repeats.
set -euo pipefail
binary="$1"
fixtures="$2"
seconds="${3:-${KESTRANY_PDF_FUZZ_SECONDS:-15}}"
seed="${KESTRANY_PDF_FUZZ_SEED:-20261227}"
save="${TMPDIR:-/tmp}"
exec "$binary" --seconds "$seconds" --seed "$seed" --save "$save" "$fixtures"
