#!/usr/bin/env bash
# Installs the tree-sitter runtime and grammars pinned in
# third_party/tree-sitter/package-lock.json into its node_modules, when they are
# missing or the lock file changed since the last install. The lock file's
# integrity hashes check every downloaded package; package scripts never run.
# Quiet: whatever it prints goes to stderr.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/third_party/tree-sitter"
stamp="$dir/node_modules/.kestrany-lock.sha256"

want="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] &&
   [ -f "$dir/node_modules/tree-sitter/vendor/tree-sitter/lib/src/lib.c" ]; then
  exit 0
fi

# npm is not in setup.sh's package list: some nodejs builds bundle it and
# conflict with the separate npm package, so it is installed only when missing.
if ! command -v npm >/dev/null 2>&1; then
  echo "Installing npm..." >&2
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq npm >&2 ||
    { "${sudo[@]}" apt-get update -qq >&2 &&
      DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq npm >&2; }
fi

echo "Installing the tree-sitter grammars (npm ci)..." >&2
(cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) >&2
echo "$want" > "$stamp"
