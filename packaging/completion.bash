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

# Upgrade scripts: *.DAT, as talmere gives a name without an extension,
# and the folders; not the prompt files among them (regular files whose
# size is a whole number of 161-byte records).
_prompt_tools_scripts()
{
    _filedir dat
    local -a kept=()
    local name size
    for name in "${COMPREPLY[@]}"; do
        if [[ -f $name ]]; then
            size=$(stat -L --printf '%s' -- "$name" 2>/dev/null) || size=0
            ((size > 0 && size % 161 == 0)) && continue
        fi
        kept+=("$name")
    done
    COMPREPLY=("${kept[@]}")
    return 0
}

# The backup names of the prompt file $1, as talmere makes them: its
# extension replaced by OLD (added where it has none), then the last letter
# raised up to 19 times (OLE, OLF, ... OLW); none when the first is longer
# than the 79 characters a name may have.
_prompt_tools_backup_names()
{
    local file=$1 base
    [[ -n $file ]] || return 0
    local extension=${file##*.}
    if [[ $file == *.* && $extension != */* && $extension != *\\* ]]; then
        base=${file%.*}.OL
    else
        base=$file.OL
    fi
    ((${#file} <= 79 && ${#base} + 1 <= 79)) || return 0
    local letter
    for letter in D E F G H I J K L M N O P Q R S T U V W; do
        printf '%s\n' "$base$letter"
    done
}

# The backups of the prompt file $1 that start with the word being
# completed: its own backup names that are regular files (a link under
# one is never a backup). Without a prompt file, every regular file whose
# name is some prompt file's backup name, and the folders.
_prompt_tools_backups()
{
    local file=$1 name
    COMPREPLY=()
    if [[ -n $file ]]; then
        while IFS= read -r name; do
            [[ $name == "$cur"* && -f $name && ! -L $name ]] && COMPREPLY+=("$name")
        done < <(_prompt_tools_backup_names "$file")
        return 0
    fi
    compopt -o filenames 2>/dev/null
    for name in "$cur"*; do
        if [[ -d $name ]]; then
            COMPREPLY+=("$name")
        elif [[ -f $name && ! -L $name && $name == *.OL[D-W] ]]; then
            COMPREPLY+=("$name")
        fi
    done
    return 0
}

# Prompt files that have a backup beside them and are none themselves (a
# name that ends in .OLD to .OLW), and the folders; where no prompt file is
# such, every prompt file.
_prompt_tools_backed_up_files()
{
    _prompt_tools_prompt_files
    local -a kept=()
    local name backup found=0 backed
    for name in "${COMPREPLY[@]}"; do
        if [[ ! -f $name ]]; then
            kept+=("$name")
            continue
        fi
        backed=0
        [[ $name == *.OL[D-W] ]] && continue
        while IFS= read -r backup; do
            [[ -f $backup && ! -L $backup ]] && backed=1 && break
        done < <(_prompt_tools_backup_names "$name")
        ((backed)) && kept+=("$name") && found=1
    done
    ((found)) && COMPREPLY=("${kept[@]}")
    return 0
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
                COMPREPLY=($(compgen -W 'y yes n no' -- "$cur"))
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
    local commands='list show diff merge compare build check undo backups edit'
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help -h --version" -- "$cur"))
        return 0
    fi
    local command=${words[1]}

    # Options: those that take a value, then the flags; -o is --output in
    # short.
    local valued flags
    case $command in
        list) valued='--set --output -o' flags='--all --json --by-set' ;;
        show) valued='--codepage' flags='--notation' ;;
        diff) valued='--label --prompt-file --log --output -o' flags='' ;;
        merge) valued='--label --prompt-file --log --prefer --conflicts --output -o' flags='' ;;
        compare) valued='--set --output -o' flags='--json' ;;
        build) valued='--per-set --output -o' flags='' ;;
        check) valued='--answer' flags='--plan --json' ;;
        undo) valued='--backup --log' flags='' ;;
        backups) valued='--keep --log' flags='' ;;
        edit) valued='--set --label --log --answer' flags='' ;;
        *) return 0 ;;
    esac

    # The operands: the words that are no option nor an option's value, up
    # to "--" and every word after it; the one being completed not counted.
    # -o is an option only where the command takes it, and counts as
    # --output given.
    local i operand=0 options_end=0 given=' ' file=''
    for ((i = 2; i < ${#words[@]}; i++)); do
        if ((!options_end)) && [[ ${words[i]} == --* || ${words[i]} == -h ||
            (" $valued " == *" -o "* && ${words[i]%%=*} == -o) ]]; then
            [[ ${words[i]} == -- ]] && options_end=1
            ((i < cword)) && given+="${words[i]%%=*} "
            [[ ${words[i]%%=*} == -o ]] && ((i < cword)) && given+="--output "
            [[ ${words[i]%%=*} == --output ]] && ((i < cword)) && given+="-o "
            [[ ${words[i]} != *=* && " $valued " == *" ${words[i]} "* ]] && ((i++))
            continue
        fi
        ((i == cword)) && continue
        ((i < cword)) && ((operand++))
        [[ -z $file ]] && file=${words[i]}
    done

    # Whether "--" stands before the word being completed: then it is no
    # option, nor an option's value.
    local ended=0
    for ((i = 2; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && ended=1 && break
    done

    # The value of an option.
    ((ended)) || case $prev in
        --set) [[ $command == list || $command == compare || $command == edit ]] &&
            COMPREPLY=($(compgen -W '1 2' -- "$cur")) && return 0 ;;
        --output | -o)
            [[ $command == list || $command == diff || $command == merge || $command == compare ||
                $command == build ]] && _filedir &&
                return 0 ;;
        --answer) [[ $command == check || $command == edit ]] && COMPREPLY=($(compgen -W 'y yes n no' -- "$cur")) &&
            return 0 ;;
        --codepage) [[ $command == show ]] && _prompt_tools_code_pages && return 0 ;;
        --label) [[ $command == diff || $command == merge || $command == edit ]] && return 0 ;;  # free text
        --prompt-file) [[ $command == diff || $command == merge ]] && _prompt_tools_prompt_files && return 0 ;;
        --log | --conflicts)
            [[ $command == diff || $command == merge || $command == undo || $command == backups ||
                $command == edit ]] && _filedir &&
                return 0 ;;
        --backup) [[ $command == undo ]] && _prompt_tools_backups "$file" && return 0 ;;
        --keep) [[ $command == backups ]] && return 0 ;;  # a number
        --per-set) [[ $command == build ]] && return 0 ;;  # a number
        --prefer) [[ $command == merge ]] && COMPREPLY=($(compgen -W 'mine new' -- "$cur")) && return 0 ;;
    esac
    $split && return 0

    if ((!ended)) && [[ $cur == -* ]]; then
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
        diff | compare) ((operand < 2)) && _prompt_tools_prompt_files ;;
        merge) ((operand < 3)) && _prompt_tools_prompt_files ;;
        build) ((operand == 0)) && _filedir ;;  # a listing: any text file
        check) ((operand == 0)) && _prompt_tools_scripts ;;
        undo) ((operand == 0)) && _prompt_tools_prompt_files ;;
        backups) ((operand == 0)) && _prompt_tools_backed_up_files ;;
        edit) ((operand == 0)) && _prompt_tools_prompt_files ;;  # then prompt numbers
    esac
    return 0
}

complete -F _talmere talmere
complete -F _kelvoran kelvoran
complete -F _prompts prompts
