# bash completion for soundmul: its commands, each command's options, and for
# each argument the files it expects. The commands, their arguments and their
# options, and the sound files' extensions that --convert reads, are read from
# `soundmul --help`, which prints soundmul's command table and that list, so
# they are never written out here a second time.

# What each argument of the command table expects; an argument not named
# here is completed as any file. Global: bash-completion loads this file
# inside a function.
declare -gA _soundmul_argument_files=(
  [INDEX]=mul [DATA]=mul [OUT_INDEX]=mul [OUT_DATA]=mul
  [INDEX_A]=mul [DATA_A]=mul [INDEX_B]=mul [DATA_B]=mul
  [OUT.wav]=wav [FILE]=wav [DIR]=folder [ID]=none [NAME]=none
)

_soundmul() {
  local cur prev words cword
  _init_completion || return

  # The synopsis lines of the usage: "soundmul COMMAND ARGUMENT... [--OPTION VALUE]...".
  local help
  help=$("${words[0]}" --help 2>/dev/null)
  local -a synopses
  mapfile -t synopses < <(sed -n 's/^  soundmul //p' <<<"$help")

  if ((cword == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "${synopses[*]%% *} --help --version" -- "$cur")
    return
  fi

  # The chosen command's arguments, and its options with the ones that take a value.
  local synopsis='' line
  for line in "${synopses[@]}"; do
    [[ ${line%% *} == "${words[1]}" ]] && synopsis=$line
  done
  [[ -n $synopsis ]] || return
  local -a parts arguments=() options=(--help) valued=()
  read -ra parts <<<"$synopsis"
  local i
  for ((i = 1; i < ${#parts[@]}; i++)); do
    if [[ ${parts[i]} == '[--'* ]]; then
      options+=("${parts[i]#[}")
      options[-1]=${options[-1]%]}
      [[ ${parts[i]} != *']' ]] && valued+=("${options[-1]}")
    elif [[ ${parts[i]} != *']' ]]; then
      arguments+=("${parts[i]}")
    fi
  done

  # The value of an option is no file; bash splits "--name=VALUE" at "=".
  [[ $prev == = ]] && prev=${words[cword - 2]}
  [[ " ${valued[*]} " == *" $prev "* ]] && return

  # Which argument the word is: options and their values do not count, and
  # "--" ends the options.
  local position=0 ended=0 word
  for ((i = 2; i < cword; i++)); do
    word=${words[i]}
    if ((!ended)) && [[ $word == -- ]]; then
      ended=1
    elif ((!ended)) && [[ $word == --* ]]; then
      if [[ ${words[i + 1]-} == = ]]; then
        ((i += 2))
      elif [[ " ${valued[*]} " == *" $word "* ]]; then
        ((i++))
      fi
    else
      ((position++))
    fi
  done
  if ((!ended)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
    return
  fi
  ((position < ${#arguments[@]})) || return
  case ${_soundmul_argument_files[${arguments[position]}]-any} in
    mul) _filedir mul ;;
    wav)
      # --convert reads a sound file of any extension that the usage lists
      # after "--convert reads", as ".wav .flac ...".
      if [[ " ${words[*]} " == *" --convert "* ]]; then
        local extensions
        extensions=$(sed -n '/^--convert reads/,/^$/p' <<<"$help" | grep -oE '\.[a-z0-9]+' | tr -d . | paste -sd'|')
        _filedir "@($extensions)"
      else
        _filedir wav
      fi
      ;;
    folder) _filedir -d ;;
    none) ;;
    *) _filedir ;;
  esac
}
complete -F _soundmul soundmul
