#!/usr/bin/env bash
# The built bundle in Ardour 7, an independent VST3 host, run headless through its Lua session tool
# on the dummy audio backend:
#   1. Ardour's own VST3 scanner scans the bundle (the session tool only reads the scan cache);
#   2. create-session.lua builds a session with the plug-in on two tracks, sets each differently,
#      checks the settings and the compression (Ardour's meters on a constant input), and saves;
#   3. reopen-session.lua opens it in a fresh process, checks settings and compression again, and
#      saves a snapshot;
#   4. compare-states.py checks that each instance's own state came back.
# Exits 77 (skipped) when Ardour 7 is not installed. Everything Ardour writes goes to a throw-away
# folder (its own HOME and XDG folders); the bundle is found through VST3_PATH.
# usage: run-session-test.sh <path of the .vst3 bundle>
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bundle=${1:?usage: run-session-test.sh <bundle>}
# shellcheck source=ardour-home.sh
source "$here/ardour-home.sh"

step() {  # step <what> <command>...: runs it with a time limit, shows its output on failure
    local what=$1 rc=0
    shift
    timeout 120 "$@" >"$tmp/out" 2>&1 || rc=$?
    grep -v '^\[WARNING\]: Falling back to Reasonable Synth' "$tmp/out" || true
    if [ "$rc" -ne 0 ]; then
        echo "FAIL: $what exited with $rc"
        exit 1
    fi
}

# Ardour takes a scan as current only when the module is older than the scan to the second: the
# scan of a bundle built this very second would be ignored.
for ((i = 0; i < 30; i++)); do
    [ "$(date +%s)" -gt "$(stat -L -c %Y "$module")" ] && break
    sleep 0.1
done
step "Ardour's VST3 scanner" env LD_LIBRARY_PATH="$ardour_lib" "$scanner" -q -f "$VST3_PATH/$(basename "$bundle")"
session="$tmp/session"
step "building the session" ardour7-lua "$here/create-session.lua" "$session" varnok
step "reopening the session" ardour7-lua "$here/reopen-session.lua" "$session" varnok
step "comparing the states" python3 "$here/compare-states.py" "$session/expected.txt" \
    "$session/varnok.ardour" "$session/reopened.ardour"
echo "Ardour: both instances scanned, inserted, compressing, and back after reopening"
