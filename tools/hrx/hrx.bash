# bash completion of hrx: commands, options, board kinds and the numbers of the boards that are
# installed, device kinds and ports. hrx itself says what may come next (hrx __complete), from
# the same command table that it parses with; each command of a chain (after 'then') completes
# on its own.
_hrx() {
    local cur=${COMP_WORDS[COMP_CWORD]} start=1 i
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == then ]] && start=$((i + 1))
    done
    local words
    words=$("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:start:COMP_CWORD-start}" 2>/dev/null) ||
        return
    local IFS=$'\n'
    # shellcheck disable=SC2207
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
}
complete -F _hrx hrx
