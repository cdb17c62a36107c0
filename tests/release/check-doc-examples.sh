#!/bin/sh
# Runs the examples of a Markdown document and compares what they print with what it shows, so
# that the document cannot go stale.
#   check-doc-examples.sh DOCUMENT VEQHOST [RUNNER]
# In a fresh folder, in document order:
#   ```text file=NAME     the block's lines are written to the file NAME
#   ```console            "$ COMMAND" lines, each followed by the output it must print
# A command is veqhost (run as VEQHOST, through RUNNER when one is given) or cat, optionally
# after NAME=VALUE environment settings; its arguments are shell words. Standard output and
# standard error are compared together, carriage returns dropped; a non-zero exit status is shown
# as a last line "[exit N]". A report's source line is shown as "library source line N" (JSON: "line":N). An
# expected line ending in "..." matches any line that begins with the text before it; a line
# "..." alone stands for any lines up to the next one expected.
set -eu
document=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
veqhost=$2
runner=${3:-}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
export ZCOMMON_PREFERENCES=preferences
unset VEQ_LIBRARY ZCOMMON_FAIL

failures=0
examples=0
expected=$folder/.expected
actual=$folder/.actual

# Compares the output of the pending command with what the document shows, then forgets it.
finish_command() {
    [ -n "${command:-}" ] || return 0
    examples=$((examples + 1))
    if ! awk -v expected="$expected" '
        function agrees(w, a,    prefix) {
            if (w !~ /\.\.\.$/) return w == a
            prefix = substr(w, 1, length(w) - 3)
            return substr(a, 1, length(prefix)) == prefix
        }
        { actual[NR] = $0 } END {
            n = 0
            while ((getline line < expected) > 0) want[++n] = line
            j = 1
            for (i = 1; i <= n; ++i) {
                if (want[i] == "...") {
                    # Any lines, up to the first that agrees with the next expected line.
                    if (i == n) { j = NR + 1; continue }
                    while (j <= NR && !agrees(want[i + 1], actual[j])) ++j
                    continue
                }
                if (j > NR || !agrees(want[i], actual[j])) exit 1
                ++j
            }
            if (j != NR + 1) exit 1
        }' "$actual"; then
        failures=$((failures + 1))
        echo "$document:$command_line: \$ $command" >&2
        echo "--- the document shows:" >&2
        cat "$expected" >&2
        echo "--- the command printed:" >&2
        cat "$actual" >&2
    fi
    command=""
}

# Runs a command line of the document and keeps its normalised output in $actual.
run_command() {
    : >"$expected"
    (
        eval "set -- $command"
        while [ $# -gt 0 ] && expr "$1" : '[A-Za-z_][A-Za-z0-9_]*=' >/dev/null; do
            export "${1?}"
            shift
        done
        status=0
        case "${1:-}" in
        veqhost) shift; $runner "$veqhost" "$@" >.out 2>&1 || status=$? ;;
        cat) shift; cat "$@" >.out 2>&1 || status=$? ;;
        *) echo "unknown command: $1" >.out; status=127 ;;
        esac
        tr -d '\r' <.out | sed -e 's/, library source line [0-9][0-9]*, severity/, library source line N, severity/' \
            -e 's/"line":[0-9][0-9]*/"line":N/g'
        [ "$status" = 0 ] || echo "[exit $status]"
    ) >"$actual"
}

block=""
number=0
while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    case "$block" in
    "")
        case "$line" in
        '```console') block=console ;;
        '```text file='*) block=file; target=${line#'```text file='}; : >"$target" ;;
        '```'*) block=other ;;
        esac
        ;;
    console)
        case "$line" in
        '```') finish_command; block="" ;;
        '$ '*) finish_command; command=${line#'$ '}; command_line=$number; run_command ;;
        *) printf '%s\n' "$line" >>"$expected" ;;
        esac
        ;;
    file)
        if [ "$line" = '```' ]; then block=""; else printf '%s\n' "$line" >>"$target"; fi
        ;;
    other)
        [ "$line" = '```' ] && block=""
        ;;
    esac
done <"$document"

if [ "$examples" = 0 ]; then
    echo "$document: no examples found" >&2
    exit 1
fi
if [ "$failures" != 0 ]; then
    echo "$document: $failures of $examples examples differ" >&2
    exit 1
fi
echo "$document: $examples examples agree"
