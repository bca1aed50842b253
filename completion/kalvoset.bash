# bash completion for kalvoset: only its first argument counts, an option or
# a drive. The drives offered are C: (your home directory by default) and
# every drive mapped by a KALVOSET_DRIVE_<LETTER> variable.
_kalvoset() {
  local cur prev words cword
  if declare -F _init_completion > /dev/null; then
    _init_completion -n : || return
  else
    words=("${COMP_WORDS[@]}") cword=$COMP_CWORD cur=${COMP_WORDS[COMP_CWORD]}
  fi
  ((cword == 1)) || return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-h --help --version' -- "$cur"))
    return
  fi
  local drives=C: variable
  for variable in $(compgen -e KALVOSET_DRIVE_); do
    [[ $variable == KALVOSET_DRIVE_[A-Z] && $variable != KALVOSET_DRIVE_C ]] && drives+=" ${variable: -1}:"
  done
  COMPREPLY=($(compgen -W "$drives" -- "${cur^^}"))
  declare -F __ltrim_colon_completions > /dev/null && __ltrim_colon_completions "${cur^^}"
}
complete -F _kalvoset kalvoset
