#!/usr/bin/env bash
# Runs a test against a private, unlocked Secret Service: its own D-Bus session,
# its own HOME, and a keyring unlocked with a throw-away password. The user's
# own keyring is never touched.
set -euo pipefail
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
exec dbus-run-session -- bash -c '
  eval "$(printf %s test-pw | gnome-keyring-daemon --unlock --components=secrets)"
  eval "$(gnome-keyring-daemon --start --components=secrets)"
  exec "$@"' _ "$@"
