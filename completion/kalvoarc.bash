# bash completion for kalvoarc: the command, the options the command takes,
# the archive, and then the archive's member names (or, for c, a and u,
# files).

# Prints the member names of archive $1, one a line, as kalvoarc l shows
# them: the name is all that follows the CRC column.
_kalvoarc_members() {
  local line
  local re='^ *[^ ]+ +[0-9]+ +[^ ]+ +[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  [0-9A-F]{4}  (.+)$'
  kalvoarc l -- "$1" 2>/dev/null </dev/null | while IFS= read -r line; do
    [[ $line =~ $re ]] && printf '%s\n' "${BASH_REMATCH[1]}"
  done
}

# The archive word as the shell will pass it, for the common ways of
# quoting it; nothing typed is evaluated.
_kalvoarc_dequote() {
  local word=$1
  case $word in
    \'*\') word=${word:1:${#word}-2} ;;
    \"*\") word=${word:1:${#word}-2} ;;
    *) word=$(printf '%s' "$word" | sed 's/\\\(.\)/\1/g') ;;
  esac
  [[ $word == \~/* ]] && word=$HOME/${word#\~/}
  printf '%s' "$word"
}

_kalvoarc() {
  local cur prev words cword split
  if declare -F _init_completion > /dev/null; then
    _init_completion -s || return
  else
    words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    cur=${words[cword]} prev=${words[cword - 1]}
  fi

  # Options may stand anywhere, so the operands are counted around them;
  # -d, -m (also at the end of a bundle) and --header-level take the next
  # word.
  local i word command= archive= operands=0 options_end=
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    if [[ -n $options_end || $word == - || $word != -* ]]; then
      case $operands in
        0) command=$word ;;
        1) archive=$word ;;
      esac
      ((operands++))
    elif [[ $word == -- ]]; then
      options_end=1
    elif [[ $word == --directory || $word == --method || $word == --header-level ||
      $word == --names || ($word == -[!-]* && $word == *[dm]) ]]; then
      ((i++))
    fi
  done

  local encodings='auto cp437 shift-jis euc-jp latin-1 mac-roman utf-8'
  # Without bash-completion's split of --names=VALUE.
  if [[ -z $options_end && $cur == --names=* ]]; then
    COMPREPLY=($(compgen -P --names= -W "$encodings" -- "${cur#--names=}"))
    return
  fi
  if [[ -z $options_end && $prev == -?* ]]; then
    if [[ $prev == --directory || ($prev == -[!-]* && $prev == *d) ]]; then
      compopt -o filenames
      COMPREPLY=($(compgen -d -- "$cur"))
      return
    elif [[ $prev == --method || ($prev == -[!-]* && $prev == *m) ]]; then
      COMPREPLY=($(compgen -W 'auto lh1 lh0 lh5 lh6 lh7' -- "$cur"))
      return
    elif [[ $prev == --header-level ]]; then
      COMPREPLY=($(compgen -W '0 1 2' -- "$cur"))
      return
    elif [[ $prev == --names ]]; then
      COMPREPLY=($(compgen -W "$encodings" -- "$cur"))
      return
    fi
  fi

  if [[ -z $options_end && $cur == --method=* ]]; then
    COMPREPLY=($(compgen -W 'auto lh1 lh0 lh5 lh6 lh7' -- "${cur#--method=}"))
    return
  elif [[ -z $options_end && $cur == --header-level=* ]]; then
    COMPREPLY=($(compgen -W '0 1 2' -- "${cur#--header-level=}"))
    return
  fi

  if [[ -z $options_end && $cur == -* ]]; then
    local opts
    case $command in
      l) opts='-q -v --json --names= --quiet --verbose' ;;
      t | p) opts='-q --names= --quiet' ;;
      x) opts='-d -f -j -n -q --directory= --force --junk-paths --keep-existing --mac-forks --names= --quiet --same-owner' ;;
      c) opts='-f -j -m -q --force --junk-paths --method= --header-level= --names= --quiet' ;;
      a | u) opts='-j -m -q --junk-paths --method= --header-level= --names= --quiet' ;;
      d) opts='-q --names= --quiet' ;;
      *) opts='-h --help --version' ;;
    esac
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace
    return
  fi

  case $operands in
    0) COMPREPLY=($(compgen -W 'l t x p c a u d' -- "$cur")) ;;
    1)
      # The archive: a new name for c; for the others an LZH file (also
      # the installer's .CMP, .LZS, .PMA and a self-extractor), whatever
      # the case of its letters, or a directory on the way to one (a and u
      # may make a new one too). The extension is compared here: compgen -X
      # does not heed nocaseglob.
      compopt -o filenames
      if [[ $command == c ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      else
        local saved file
        saved=$(shopt -p extglob)
        shopt -s extglob
        COMPREPLY=($(compgen -d -- "$cur"))
        while IFS= read -r file; do
          [[ ! -d $file && ${file,,} == *.@(lzh|lha|cmp|lzs|pma|exe|com) ]] && COMPREPLY+=("$file")
        done < <(compgen -f -- "$cur")
        eval "$saved"
      fi
      ;;
    *)
      if [[ $command == [cau] ]]; then
        compopt -o filenames
        COMPREPLY=($(compgen -f -- "$cur"))
        return
      fi
      # Standard input cannot be read twice.
      [[ $archive == - ]] && return
      # A member name carries backslashes and perhaps spaces: each is
      # offered quoted as the shell needs it, and compared as typed.
      local member quoted
      COMPREPLY=()
      while IFS= read -r member; do
        printf -v quoted '%q' "$member"
        [[ $quoted == "$cur"* ]] && COMPREPLY+=("$quoted")
      done < <(_kalvoarc_members "$(_kalvoarc_dequote "$archive")")
      ;;
  esac
}
complete -F _kalvoarc kalvoarc
