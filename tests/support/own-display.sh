#!/usr/bin/env bash
# Runs one test program on an X server of its own, then stops the server.
# Tests run many at once: on a shared display another test's window takes the keyboard focus, and
# a window that the framework looks at as the focused one can belong to another process and be
# gone by the next request. Xvfb picks a free display number itself (-displayfd), so servers
# started at the same moment never race for one.
set -euo pipefail
folder=$(mktemp -d)
server=
stop() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$folder"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkfifo "$folder/display"
# No reset when the last client leaves: the atoms a test interned stay for the programs it starts.
# The server ends with this script even when the script is killed.
setpriv --pdeathsig TERM -- Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset \
    3>"$folder/display" 2>"$folder/server.log" &
server=$!
number=
read -r number <"$folder/display" || true
if [ -z "$number" ]; then
    echo "own-display: the X server did not start:" >&2
    cat "$folder/server.log" >&2
    exit 1
fi
export DISPLAY=":$number"
status=0
"$@" || status=$?
stop
server=
trap - EXIT TERM INT
# A test killed by a signal is reported as such, not as a plain failure.
if ((status > 128 && status < 160)); then
    kill -s $((status - 128)) $$
fi
exit "$status"
