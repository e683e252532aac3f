#!/usr/bin/env bash
# How scripts/setup.sh meets another apt or dpkg that holds the package manager's locks: it waits,
# says so in one line, and goes on once they are free, or gives up with a clear message after
# VARNOK_APT_LOCK_TIMEOUT seconds. The locks are held the way apt and dpkg hold them (fcntl) by a
# helper process, on the lock files of a private apt configuration (APT_CONFIG) that has no
# package sources, so that the real apt-get update and install run but cannot install anything,
# and the machine's own package manager is never blocked.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
setup="$here/../../scripts/setup.sh"
tmp=$(mktemp -d)
holder=""
cleanup() {
    [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
check() {  # check <what> <expected> <actual>
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected '$2', got '$3'"
        failures=$((failures + 1))
    fi
}

# Where apt looks for its locks on this machine, without the private configuration.
unset APT_CONFIG
mapfile -t system_locks < <(bash -c 'source "$1"; apt_lock_files' _ "$setup")
check "the machine's lock files" \
    "/var/lib/apt/lists/lock /var/cache/apt/archives/lock /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock" \
    "${system_locks[*]}"

mkdir -p "$tmp/lists/partial" "$tmp/archives/partial" "$tmp/cache" "$tmp/dpkg/updates" "$tmp/sources.list.d"
: >"$tmp/dpkg/status"
: >"$tmp/sources.list"
cat >"$tmp/apt.conf" <<CONF
Dir::State::Lists "$tmp/lists";
Dir::State::status "$tmp/dpkg/status";
Dir::Cache "$tmp/cache";
Dir::Cache::Archives "$tmp/archives";
Dir::Etc::sourcelist "$tmp/sources.list";
Dir::Etc::sourceparts "$tmp/sources.list.d";
APT::Sandbox::User "root";
CONF
export APT_CONFIG="$tmp/apt.conf"
lists_lock="$tmp/lists/lock"
frontend_lock="$tmp/dpkg/lock-frontend"
dpkg_lock="$tmp/dpkg/lock"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One case: the helper holds the given locks for <hold> seconds; the set-up's apt-get update and
# install of nothing run with VARNOK_APT_LOCK_TIMEOUT=<limit>. Sets `rc`, `out`, `elapsed_ms`
# and `holder_pid` (empty when no lock is held).
run_case() {  # run_case <hold> <limit> <lock>...
    local hold=$1 limit=$2 start i
    shift 2
    holder_pid=""
    rm -f "$tmp/ready"
    if [ $# -gt 0 ]; then
        python3 "$here/hold-locks.py" "$hold" "$tmp/ready" "$@" &
        holder=$!
        for ((i = 0; i < 100; i++)); do
            [ -f "$tmp/ready" ] && break
            sleep 0.1
        done
        holder_pid=$(cat "$tmp/ready")
    fi
    start=$(now_ms)
    rc=0
    out=$(VARNOK_APT_LOCK_TIMEOUT=$limit bash -c 'source "$1"; apt_install' _ "$setup" 2>&1) || rc=$?
    elapsed_ms=$(($(now_ms) - start))
    if [ -n "$holder" ]; then
        kill "$holder" 2>/dev/null || true
        wait "$holder" 2>/dev/null || true
        holder=""
    fi
}

waiting_lines() { grep -c '^setup: .* holds .*; waiting up to' <<<"$out" || true; }

# Locks held for 3 s, a limit of 30 s: one line, then apt-get runs once they are free (apt-get
# update itself fails at once on a held lists lock; install would wait silently on dpkg's).
rows="lists lock|$lists_lock
dpkg's two locks, as dpkg holds them|$frontend_lock $dpkg_lock
the download folder's lock|$tmp/archives/lock"
while IFS='|' read -r what locks; do
    read -r -a files <<<"$locks"
    run_case 3 30 "${files[@]}"
    check "$what: exit code" 0 "$rc"
    check "$what: waiting lines" 1 "$(waiting_lines)"
    grep -qF "process $holder_pid (python3) holds ${files[0]}; waiting up to 30 s" <<<"$out" \
        || { echo "FAIL: $what: the waiting line names neither the holder nor the lock:"; echo "$out"; failures=$((failures + 1)); }
    [ "$elapsed_ms" -ge 2500 ] || { echo "FAIL: $what: went on after $elapsed_ms ms, before the lock was free"; failures=$((failures + 1)); }
done <<<"$rows"

# Nothing held: no line, no wait.
run_case 0 0
check "no lock held: exit code" 0 "$rc"
check "no lock held: waiting lines" 0 "$(waiting_lines)"

# Held for longer than the limit: the set-up gives up after the limit, naming the holder and the lock.
run_case 60 2 "$frontend_lock" "$dpkg_lock"
check "limit reached: exit code" 1 "$rc"
grep -qF "setup: process $holder_pid (python3) still holds $frontend_lock after 2 s" <<<"$out" \
    || { echo "FAIL: limit reached: no clear message:"; echo "$out"; failures=$((failures + 1)); }
[ "$elapsed_ms" -ge 1500 ] && [ "$elapsed_ms" -lt 15000 ] \
    || { echo "FAIL: limit reached: gave up after $elapsed_ms ms with a limit of 2 s"; failures=$((failures + 1)); }

# A limit that is no number is refused before anything runs.
run_case 0 soon
check "limit 'soon': exit code" 1 "$rc"
grep -qF "VARNOK_APT_LOCK_TIMEOUT must be a number of seconds, not 'soon'" <<<"$out" \
    || { echo "FAIL: limit 'soon': no clear message:"; echo "$out"; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
