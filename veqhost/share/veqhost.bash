# bash completion for veqhost: commands, options, function names (from the library veqhost
# loads) and file names for arguments.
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
    local position=$((COMP_CWORD - at))  # 1: the first word after the command
    local names
    case $command,$position in
        call,1) names=$("${COMP_WORDS[0]}" "${library[@]}" list 2>/dev/null | tr -d '\r') ;;
        help,1) names=$("${COMP_WORDS[0]}" help 2>/dev/null | tr -d '\r' | grep -v '^ ' | cut -d' ' -f1) ;;
        history,*)
            if [[ $current == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W '--check' -- "$current")
            else
                compopt -o filenames
                mapfile -t COMPREPLY < <(compgen -f -- "$current")
            fi
            return
            ;;
        call,* | run,1 | check,1)
            compopt -o filenames
            mapfile -t COMPREPLY < <(compgen -f -- "$current")
            return
            ;;
        *) return ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$names" -- "$current")
}
complete -F _veqhost veqhost
