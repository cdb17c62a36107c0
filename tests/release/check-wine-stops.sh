#!/bin/sh
# The Wine runner keeps checkouts apart: each has a prefix of its own, a stop of one prefix leaves
# a program of another running, and a program whose own Wine is stopped under it fails rather
# than end with status 0.
#   check-wine-stops.sh WINE_RUN PROGRAM    PROGRAM: veqhost.exe, run - waiting on its input
set -eu
wine_run=$1
program=$2
temp=$(mktemp -d)
own=$temp/own-prefix
other=$temp/other-prefix
cleanup() {
    exec 3>&- 4>&- 2>/dev/null || true
    WINEPREFIX=$own "$wine_run" --stop
    WINEPREFIX=$other "$wine_run" --stop
    rm -rf "$temp"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# A copy of the runner in another checkout's cmake/ folder names another prefix.
mkdir -p "$temp/checkout/cmake"
cp "$wine_run" "$temp/checkout/cmake/"
here=$(env -u WINEPREFIX "$wine_run" --prefix)
there=$(env -u WINEPREFIX "$temp/checkout/cmake/wine-run" --prefix)
[ "$here" != "$there" ] || fail "two checkouts share the prefix $here"
[ "$there" = "$temp/checkout/build/wine-prefix" ] || fail "the other checkout's prefix is $there"

# How many Wine processes run PROGRAM as their command: the Windows program itself, not a shell
# that names it.
program_count() {
    for cmdline in /proc/[0-9]*/cmdline; do
        { tr '\0' '\n' <"$cmdline" | head -n 1; } 2>/dev/null
    done | grep -cxF "$program" || true
}
# Starts PROGRAM run - in prefix $1, its input the FIFO $2 held open on descriptor $3 by the
# caller; the status goes to $2.status once it ends.
start() {
    mkfifo "$2"
    (
        status=0
        WINEPREFIX=$1 "$wine_run" "$program" run - <"$2" >"$2.out" 2>"$2.err" || status=$?
        echo "$status" >"$2.status"
    ) &
}
wait_for() {
    waited=0
    until eval "$1"; do
        [ "$waited" -lt 600 ] || fail "waited 60 s for: $1"
        sleep 0.1
        waited=$((waited + 1))
    done
}

start "$other" "$temp/other"
exec 3>"$temp/other"
wait_for '[ "$(program_count)" -ge 1 ]'
start "$own" "$temp/own"
exec 4>"$temp/own"
wait_for '[ "$(program_count)" -ge 2 ]'

WINEPREFIX=$own "$wine_run" --stop
wait_for '[ -f "$temp/own.status" ]'
[ "$(cat "$temp/own.status")" != 0 ] || fail "a program whose Wine was stopped gave status 0"
grep -q "wine-run: Wine stopped while" "$temp/own.err" || fail "no word of the stop: $(cat "$temp/own.err")"

sleep 1
[ ! -f "$temp/other.status" ] || fail "the other prefix's program ended: $(cat "$temp/other.err")"
echo "veqnospaces ab" >&3
exec 3>&-
wait_for '[ -f "$temp/other.status" ]'
[ "$(cat "$temp/other.status")" = 0 ] || fail "the other prefix's program failed: $(cat "$temp/other.err")"
grep -qxF "  1: \"ab\"" "$temp/other.out" || fail "the other prefix's program printed: $(cat "$temp/other.out")"
echo "a stop of one prefix left the other's program running; its own program failed"
