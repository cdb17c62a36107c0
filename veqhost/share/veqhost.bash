# bash completion for veqhost: commands, the options each command takes, function names (from the
# library veqhost loads; after help, command names too) and file names for arguments.
_veqhost() {
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=${COMP_WORDS[COMP_CWORD - 1]}
    local library=() command='' at
    # Bash splits --library=PATH into --library, = and PATH (= is in COMP_WORDBREAKS).
    for ((at = 1; at < COMP_CWORD; at++)); do
        case ${COMP_WORDS[at]} in
            --library)
                if [[ ${COMP_WORDS[at + 1]} == = ]]; then ((at += 2)); else ((at++)); fi
                library=(--library "${COMP_WORDS[at]}")
                ;;
            --library=*) library=("${COMP_WORDS[at]}") ;;
            -*) ;;
            *) command=${COMP_WORDS[at]}; break ;;
        esac
    done
    if [[ -z $command ]]; then
        if [[ $previous == --library || ($previous == = && ${COMP_WORDS[COMP_CWORD - 2]} == --library) ]]; then
            compopt -o filenames
            mapfile -t COMPREPLY < <(compgen -f -- "$current")
        elif [[ $current == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W \
                '--library --json --no-slot --bail --check --help -h --version -V' -- "$current")
        else
            mapfile -t COMPREPLY < <(compgen -W 'list call run check history help' -- "$current")
        fi
        return
    fi
    # The words given after the command, options and --library's value left out: 0 while the
    # first is being completed.
    local given=0 word
    for ((word = at + 1; word < COMP_CWORD; word++)); do
        case ${COMP_WORDS[word]} in
            --library) [[ ${COMP_WORDS[word + 1]} == = ]] && ((word++)); ((word++)) ;;
            -*) ;;
            *) ((given++)) ;;
        esac
    done
    # The options each command takes after its word, as its usage shows them; after call's
    # function name every word is an argument.
    local options
    case $command in
        list) options='--library --json' ;;
        call) options='--library --json --no-slot' ;;
        run) options='--library --json --no-slot --bail' ;;
        check) options='--library --json' ;;
        history) options='--library --json --check' ;;
        help) options='--json' ;;
    esac
    if [[ $current == -* && ! ($command == call && $given -gt 0) ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$current")
        return
    fi
    if [[ $previous == --library || ($previous == = && ${COMP_WORDS[COMP_CWORD - 2]} == --library) ]]; then
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
        return
    fi
    local names
    case $command,$given in
        call,0) names=$("${COMP_WORDS[0]}" "${library[@]}" list 2>/dev/null | tr -d '\r') ;;
        # help NAME or help COMMAND
        help,0) names="list call run check history help
$("${COMP_WORDS[0]}" help 2>/dev/null | tr -d '\r' | grep -v '^ ' | cut -d' ' -f1)" ;;
        call,* | run,* | check,* | history,*)
            compopt -o filenames
            mapfile -t COMPREPLY < <(compgen -f -- "$current")
            return
            ;;
        *) return ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$names" -- "$current")
}
complete -F _veqhost veqhost
