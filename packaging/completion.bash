# bash completion for the prompt tools: talmere, kelvoran and prompts.
# bash-completion loads this file for each of the three commands (the
# names talmere and kelvoran are links to it) and it sets up all three.

# The prompt files among the names that start with the word being
# completed, and the folders: regular files whose size is a whole number
# of 161-byte records. Where no file has such a size, every file is
# offered.
_prompt_tools_prompt_files()
{
    _filedir
    local -a files=() kept=()
    local name size
    for name in "${COMPREPLY[@]}"; do
        if [[ -f $name ]]; then
            files+=("$name")
        else
            kept+=("$name")
        fi
    done
    ((${#files[@]})) || return 0
    local found=0
    while IFS=$'\t' read -r -d '' size name; do
        if ((size > 0 && size % 161 == 0)); then
            kept+=("$name")
            found=1
        fi
    done < <(stat -L --printf '%s\t%n\0' -- "${files[@]}" 2>/dev/null)
    ((found)) && COMPREPLY=("${kept[@]}")
    return 0
}

# Upgrade scripts: *.DAT, as talmere gives a name without an extension.
_prompt_tools_scripts()
{
    _filedir dat
}

_talmere()
{
    local cur prev words cword
    _init_completion || return
    # talmere reads its first plain argument as the script; options begin
    # with -- (and -h), each once, --answer takes the next word, and "--"
    # ends them.
    local i word operands=0 options_end=0 answer=0
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if ((options_end)) || [[ $word != --* && $word != -h ]]; then
            ((operands++))
        elif [[ $word == -- ]]; then
            options_end=1
        elif [[ $word == --answer ]]; then
            answer=1
            if ((i + 1 == cword)); then
                COMPREPLY=($(compgen -W 'y n' -- "$cur"))
                return 0
            fi
            ((i++))
        elif [[ $word == --answer=* ]]; then
            answer=1
        fi
    done
    if ((!options_end)) && [[ $cur == -* ]]; then
        local offered='--answer'
        ((operands == 0)) && offered='--answer --help -h --version --'
        ((answer)) && offered=${offered#--answer}
        COMPREPLY=($(compgen -W "$offered" -- "$cur"))
        return 0
    fi
    ((operands == 0)) && _prompt_tools_scripts
    return 0
}

_kelvoran()
{
    local cur prev words cword
    _init_completion || return
    # One plain argument, the prompt file; options begin with -- (and -h),
    # and "--" ends them.
    local i operands=0 options_end=0
    for ((i = 1; i < cword; i++)); do
        if ((options_end)) || [[ ${words[i]} != --* && ${words[i]} != -h ]]; then
            ((operands++))
        elif [[ ${words[i]} == -- ]]; then
            options_end=1
        fi
    done
    ((operands == 0)) || return 0
    if ((!options_end)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help -h --version --' -- "$cur"))
        return 0
    fi
    _prompt_tools_prompt_files
}

# The host's code pages that iconv knows; any other name iconv -l lists
# is offered once the word matches none of these.
_prompt_tools_code_pages()
{
    local dos='CP437 CP737 CP775 CP850 CP852 CP855 CP857 CP860 CP861 CP862 CP863 CP864 CP865 CP866 CP869'
    COMPREPLY=($(compgen -W "$dos" -- "$cur"))
    ((${#COMPREPLY[@]})) && return 0
    COMPREPLY=($(compgen -W "$(iconv -l 2>/dev/null | tr -d ',' | sed 's|//||g')" -- "$cur"))
}

_prompts()
{
    local cur prev words cword split
    _init_completion -s || return

    # The commands. A new command joins here, in its own case below, and
    # in the options and operands it takes.
    local commands='list show diff merge check undo'
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help -h --version" -- "$cur"))
        return 0
    fi
    local command=${words[1]}

    # Options: those that take a value, then the flags.
    local valued flags
    case $command in
        list) valued='--set' flags='--all --json' ;;
        show) valued='--codepage' flags='--notation' ;;
        diff) valued='--label --prompt-file --log' flags='' ;;
        merge) valued='--label --prompt-file --log --prefer --conflicts' flags='' ;;
        check) valued='--answer' flags='--json' ;;
        undo) valued='--backup --log' flags='' ;;
        *) return 0 ;;
    esac

    # The value of an option.
    case $prev in
        --set) [[ $command == list ]] && COMPREPLY=($(compgen -W '1 2' -- "$cur")) && return 0 ;;
        --answer) [[ $command == check ]] && COMPREPLY=($(compgen -W 'y n' -- "$cur")) && return 0 ;;
        --codepage) [[ $command == show ]] && _prompt_tools_code_pages && return 0 ;;
        --label) [[ $command == diff || $command == merge ]] && return 0 ;;  # the release's name: free text
        --prompt-file) [[ $command == diff || $command == merge ]] && _prompt_tools_prompt_files && return 0 ;;
        --log | --conflicts) [[ $command == diff || $command == merge || $command == undo ]] && _filedir && return 0 ;;
        --backup) [[ $command == undo ]] && _prompt_tools_prompt_files && return 0 ;;
        --prefer) [[ $command == merge ]] && COMPREPLY=($(compgen -W 'mine new' -- "$cur")) && return 0 ;;
    esac
    $split && return 0

    # Which operand this word is: options (the words that begin with --,
    # and -h) and their values do not count, and after "--" nothing is an
    # option.
    local i operand=0 options_end=0 given=' '
    for ((i = 2; i < cword; i++)); do
        if ((!options_end)) && [[ ${words[i]} == --* || ${words[i]} == -h ]]; then
            [[ ${words[i]} == -- ]] && options_end=1
            given+="${words[i]%%=*} "
            [[ ${words[i]} != *=* && " $valued " == *" ${words[i]} "* ]] && ((i++))
            continue
        fi
        ((operand++))
    done

    if ((!options_end)) && [[ $cur == -* ]]; then
        # Each option once.
        local offered='' option
        for option in $valued $flags --help --version --; do
            [[ $given == *" $option "* ]] || offered+=" $option"
        done
        COMPREPLY=($(compgen -W "$offered" -- "$cur"))
        return 0
    fi
    case $command in
        list) ((operand == 0)) && _prompt_tools_prompt_files ;;
        show) ((operand == 0)) && _prompt_tools_prompt_files ;;  # then prompt numbers
        diff) ((operand < 2)) && _prompt_tools_prompt_files ;;
        merge) ((operand < 3)) && _prompt_tools_prompt_files ;;
        check) ((operand == 0)) && _prompt_tools_scripts ;;
        undo) ((operand == 0)) && _prompt_tools_prompt_files ;;
    esac
    return 0
}

complete -F _talmere talmere
complete -F _kelvoran kelvoran
complete -F _prompts prompts
