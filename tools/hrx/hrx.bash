# bash completion of hrx: commands, options, board kinds and the numbers of the boards that are
# installed, the devices of the board and the ports of the device, the names each argument
# takes, and file names where a file goes. hrx itself says what may come next (hrx __complete),
# from the same command table that it parses with; each command of a chain (after 'then')
# completes on its own.
_hrx() {
    local cur=${COMP_WORDS[COMP_CWORD]} start=1 i
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == then ]] && start=$((i + 1))
    done
    local words
    words=$("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:start:COMP_CWORD-start}" 2>/dev/null) ||
        return
    local IFS=$'\n'
    if [[ ${words%%$'\n'*} == __files__ ]]; then
        # A file: the files and folders there, and the other words.
        compopt -o filenames 2>/dev/null
        # shellcheck disable=SC2207
        COMPREPLY=($(compgen -f -- "$cur") $(compgen -W "${words#*$'\n'}" -- "$cur"))
        return
    fi
    # shellcheck disable=SC2207
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
}
complete -F _hrx hrx
