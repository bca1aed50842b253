# bash completion for kalvoset: options, before or after the drive, the
# first other argument (no other counts). The drives offered are C: (your home
# directory by default) and every drive mapped by a KALVOSET_DRIVE_<LETTER>
# variable; --dosbox-conf takes a file.
_kalvoset() {
  local cur prev words cword
  if declare -F _init_completion > /dev/null; then
    _init_completion -n : || return
  else
    words=("${COMP_WORDS[@]}") cword=$COMP_CWORD cur=${COMP_WORDS[COMP_CWORD]}
  fi
  if [[ $prev == --dosbox-conf ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
    return
  fi
  local i drive=
  for ((i = 1; i < cword; i++)); do
    [[ ${words[i]} == --dosbox-conf ]] && ((i++)) && continue
    [[ ${words[i]} == -* ]] || drive=1
  done

  # Options stand before or after the drive.
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-h --help --version --dosbox-conf' -- "$cur"))
    return
  fi
  [[ -n $drive ]] && return  # the drive is already there
  local drives=C: variable
  for variable in $(compgen -e KALVOSET_DRIVE_); do
    [[ $variable == KALVOSET_DRIVE_[A-Z] && $variable != KALVOSET_DRIVE_C ]] && drives+=" ${variable: -1}:"
  done
  COMPREPLY=($(compgen -W "$drives" -- "${cur^^}"))
  declare -F __ltrim_colon_completions > /dev/null && __ltrim_colon_completions "${cur^^}"
}
complete -F _kalvoset kalvoset
