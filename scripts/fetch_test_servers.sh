#!/usr/bin/env bash
# Installs the object-store emulators pinned in
# third_party/test_servers/package-lock.json (the Azure Storage emulator,
# azurite) into its node_modules, for the remote tests that start them on
# 127.0.0.1, when they are missing or the lock file changed since the last
# install. The lock file's integrity hashes check every downloaded package;
# package scripts never run. Nothing here is shipped with the program. Quiet:
# whatever it prints goes to stderr.
#
# A failed download is not fatal: the emulator tests then skip and say why,
# and the rest of the set-up goes on.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/third_party/test_servers"
stamp="$dir/node_modules/.kestrany-lock.sha256"

want="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi

# fetch_grammars.sh runs first and installs npm when it is missing.
if ! command -v npm >/dev/null 2>&1; then
  echo "npm is missing: the object-store emulators are not installed." >&2
  exit 0
fi

echo "Installing the object-store emulators (npm ci)..." >&2
if (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) >&2; then
  echo "$want" > "$stamp"
else
  echo "npm ci failed: the object-store emulators are not installed." >&2
fi
exit 0
