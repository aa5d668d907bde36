#!/bin/bash
# Kestrany compare helper, called by the Quick Action workflows.
# Usage: compare_helper.sh select <path>    remember <path> as the left side
#        compare_helper.sh compare <path>   compare the remembered left side with <path>

mode="${1-}"
path="${2-}"
exe_file="${HOME-}/.config/kestrany/exe_path"

# Sends the open request to the running window. The paths reach python3 as
# arguments only; the program text is fixed. The token stays out of argv.
send_program='
import json, socket, sys
port_file, left, right = sys.argv[1], sys.argv[2], sys.argv[3]
with open(port_file, "r", encoding="utf-8") as f:
    lines = f.read().split("\n")
port = int(lines[0].strip())
token = lines[1].strip() if len(lines) > 1 else ""
if not 0 < port < 65536 or not token:
    sys.exit(1)
line = json.dumps({"action": "open", "left": left, "right": right, "token": token}) + "\n"
with socket.create_connection(("127.0.0.1", port), timeout=2) as connection:
    connection.sendall(line.encode("utf-8"))
'

# A folder of this user's that nobody else can enter: created 0700, or already
# there as a real folder (not a link) owned by this user.
private_folder() {
    local folder="$1"
    mkdir -m 700 -- "$folder" 2>/dev/null
    if [ ! -d "$folder" ] || [ -L "$folder" ] || [ ! -O "$folder" ]; then
        return 1
    fi
    chmod 700 -- "$folder" 2>/dev/null
}

# The program's runtime folder, found as the program finds it:
# $XDG_RUNTIME_DIR/kestrany, else kestrany-<uid> in the temporary folder.
runtime_folder() {
    local folder
    if [ -n "${XDG_RUNTIME_DIR-}" ] && [ -d "${XDG_RUNTIME_DIR}" ]; then
        folder="${XDG_RUNTIME_DIR}/kestrany"
        if private_folder "$folder"; then
            printf '%s' "$folder"
            return 0
        fi
    fi
    local temp="${TMPDIR:-/tmp}"
    temp="${temp%/}"
    folder="${temp}/kestrany-$(id -u)"
    private_folder "$folder" || return 1
    printf '%s' "$folder"
}

send_open() {
    local port_file="${runtime}/kestrany_port.txt"
    local content
    content="$(cat -- "$port_file" 2>/dev/null)"
    content="${content//[[:space:]]/}"
    if [ -z "$content" ]; then
        return 1
    fi
    python3 -c "$send_program" "$port_file" "$1" "$2" 2>/dev/null
}

launch() {
    local exe
    exe="$(cat -- "$exe_file" 2>/dev/null)"
    exe="${exe//[$'\r\n']/}"
    if [ -z "$exe" ] || [ ! -f "$exe" ]; then
        return 1
    fi
    "$exe" "$1" "$2" >/dev/null 2>&1 &
}

runtime="$(runtime_folder)" || runtime=""
left_file="${runtime}/kestrany_left.txt"

case "$mode" in
select)
    if [ -z "$runtime" ]; then
        exit 1
    fi
    (umask 077 && printf '%s' "$path" >"$left_file")
    ;;
compare)
    if [ -z "$runtime" ]; then
        exit 0
    fi
    left="$(cat -- "$left_file" 2>/dev/null)"
    left="${left//[$'\r\n']/}"
    if [ -z "$left" ]; then
        exit 0
    fi
    rm -f -- "$left_file"
    send_open "$left" "$path" || launch "$left" "$path"
    ;;
esac
