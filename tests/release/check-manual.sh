#!/bin/bash
# Holds the manual page and the bash completion to veqhost itself: the manual's commands and
# options are those of `veqhost --help`, and the completion offers those commands and options
# and every function name that `veqhost list` prints.
#   check-manual.sh VEQHOST MANUAL COMPLETION
set -euo pipefail
veqhost=$1; manual=$2; completion=$3
failures=0
same() {  # same WHAT EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        echo "$1 differ:"; diff <(echo "$2") <(echo "$3") || true
        failures=$((failures + 1))
    fi
}
sorted() { tr ' ' '\n' | sed '/^$/d' | sort -u; }

help=$("$veqhost" --help)
# --help: the first word of each entry under "commands:", and the dashed words of each entry's
# first column under "options:".
help_commands=$(echo "$help" | sed -n '/^commands:$/,/^$/p' | sed -n 's/^  \([a-z]*\).*/\1/p' | sorted)
help_options=$(echo "$help" | sed -n '/^options:$/,/^$/p' | sed -n 's/^  \(-[^ ,]*\(, -[^ ,]*\)*\).*/\1/p' |
    tr -d ',' | sorted)
[ -n "$help_commands" ] && [ -n "$help_options" ] || { echo "--help shows no commands or options"; exit 1; }

# The manual: the entry names (the line after each .TP) of its COMMANDS and OPTIONS sections.
entries() {
    awk -v section="$1" '/^\.SH/ { inside = ($2 == section); next }
        inside && taken { print; taken = 0 } inside && /^\.TP/ { taken = 1 }' "$manual" |
        sed -e 's/\\f[BIR]//g' -e 's/\\-/-/g' -e 's/^\.B[R]* //' -e 's/"//g'
}
manual_commands=$(entries COMMANDS | awk '{ print $1 }' | sorted)
manual_options=$(entries OPTIONS | grep -o -- '-[-a-zA-Z]*' | sorted)
same "commands of the manual and --help" "$help_commands" "$manual_commands"
same "options of the manual and --help" "$help_options" "$manual_options"

# What the completion offers for the words given (the last one is being completed).
offered() {
    # compopt works only inside a completion that bash itself started: here it is a no-op.
    bash -c 'source "$1"; shift; compopt() { :; }; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _veqhost
             printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$veqhost" "$@" | sort -u
}
same "commands completed and --help's" "$help_commands" "$(offered '')"
same "options completed and --help's" "$help_options" "$(offered '-')"
names=$("$veqhost" list | tr -d '\r' | sort -u)
[ "$(echo "$names" | wc -l)" -gt 1 ] || { echo "veqhost list printed no names"; exit 1; }
same "function names completed after call and listed" "$names" "$(offered call '')"
same "function and command names completed after help" \
    "$(printf '%s\n' "$names" $help_commands | sort -u)" "$(offered help '')"
# Options after the command word: those that command takes, as its usage shows them; names after
# options; after call's function name, an argument, not an option.
same "options completed after run" "--bail" "$(offered run --b)"
same "options completed after history" "$(printf '%s\n' --check --help --json --library)" \
    "$(offered history --)"
same "options completed after help" "--json" "$(offered help --j)"
same "names completed after an option" "$(echo "$names" | grep '^sch_get')" \
    "$(offered call --json sch_get)"
[ -z "$(offered call veqnospaces --j)" ] || { echo "an option offered after call's function name"; failures=$((failures + 1)); }
same "names completed for a prefix" "$(echo "$names" | grep '^sch_get')" "$(offered call sch_get)"
# As bash splits a line: --library=PATH arrives as --library, = and PATH.
same "names completed after --library=PATH" "$(echo "$names" | grep '^sch_get')" \
    "$(offered --library = "$(dirname "$veqhost")/libveqappfuncs.so" call sch_get)"
same "files completed after --library=" "$(cd "$(dirname "$manual")" && compgen -f -- veqhost | sort -u)" \
    "$(cd "$(dirname "$manual")" && offered --library = veqhost)"

[ "$failures" -eq 0 ] || exit 1
echo "the manual and the completion agree with veqhost --help and veqhost list"
