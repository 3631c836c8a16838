# Prints, one a line and sorted, what bash completes for a command line as
# typed (a trailing space starts a new word), with the completion loaded the
# way an interactive shell loads it: by bash-completion, from the
# completions folders of XDG_DATA_DIRS.
#   bash complete.bash 'dubla-record --frames '
source /usr/share/bash-completion/bash_completion || exit 3
line=$1
read -r -a COMP_WORDS <<<"$line"
[[ $line == *' ' ]] && COMP_WORDS+=('')
COMP_LINE=$line
COMP_POINT=${#line}
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
program=${COMP_WORDS[0]}
__load_completion "$program" || exit 4
registered=$(complete -p "$program") || exit 4
function=$(sed -E 's/.*-F ([^ ]+).*/\1/' <<<"$registered")
COMPREPLY=()
"$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort
