#!/usr/bin/env bash
# The bash completion as installed: `cmake --install` puts it where
# bash-completion's loader finds it for each program, `complete -p` then
# names its function, and each command line below completes to just the
# words given.
# Usage: completion_test.sh BUILD_DIR
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
completions=$work/prefix/share/bash-completion/completions
bash -n "$completions/prompts" || fail "the completion file does not parse"

# bash-completion's helpers, and its loader looking in the installed tree
# only (then in its own folder, where nothing of ours is).
export BASH_COMPLETION_USER_DIR=$work/none XDG_DATA_DIRS=$work/prefix/share
# shellcheck disable=SC1091
. /usr/share/bash-completion/bash_completion || { echo "FAIL: no bash-completion"; exit 1; }

for program in talmere kelvoran prompts; do
  complete -r "$program" 2>/dev/null
  __load_completion "$program" || fail "the loader finds no completion for $program"
  got=$(complete -p "$program" 2>&1)
  [ "$got" = "complete -F _$program $program" ] || fail "complete -p $program: $got"
done

# A folder of what an operator has: two prompt files (a whole number of
# 161-byte records), a script, a log, a note, a folder.
mkdir "$work/run" "$work/run/sub"
cd "$work/run" || exit 1
head -c 322 /dev/zero >P.DAT
head -c 644 /dev/zero >PROMPTS.OLD
printf 'P.DAT\r\n2.0\r\n3\r\nUPGRADE.LOG\r\nSOP\r\nEOP\r\n' >UPGRADE.DAT
printf 'log\r\n' >UPGRADE.LOG
echo note >notes.txt

# Completes a command line, its last word the one being completed (empty
# after a trailing blank), as bash would: the words, the function that
# `complete -p` names; prints the offers sorted, on one line.
complete_line() {
  local line=$1
  local -a words
  read -r -a words <<<"$line"
  [[ $line == *" " ]] && words+=("")
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local registered function
  registered=$(complete -p "${words[0]}")
  function=${registered#*-F }
  function=${function%% *}
  "$function" "${words[0]}" "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

check() {  # LINE WANTED
  local got
  got=$(complete_line "$1")
  [ "$got" = "$2" ] || fail "'$1' completes to '$got', not '$2'"
}

# talmere: its scripts (*.DAT, but not the prompt files among them) and
# folders; its options; its first argument only.
check "talmere " "UPGRADE.DAT sub"
check "talmere U" "UPGRADE.DAT"
check "talmere --" "-- --answer --help --version"
check "talmere UPGRADE " ""
check "talmere --answer " "n no y yes"
check "talmere --answer y" "y yes"
check "talmere --answer n " "UPGRADE.DAT sub"
check "talmere UPGRADE --" "--answer"
# Each option once; after "--" every word is a plain one.
check "talmere --answer n --" "-- --help --version"
check "talmere UPGRADE --answer=y --" ""
check "talmere -- " "UPGRADE.DAT sub"
check "talmere -- --answer " ""
check "talmere -- --" ""
# kelvoran: prompt files and folders; where no file of a prompt file's
# size matches, every file.
check "kelvoran " "P.DAT PROMPTS.OLD sub"
check "kelvoran P" "P.DAT PROMPTS.OLD"
check "kelvoran U" "UPGRADE.DAT UPGRADE.LOG"
check "kelvoran -" "-- --help --version -h"
check "kelvoran P.DAT " ""
check "kelvoran --help P" "P.DAT PROMPTS.OLD"
check "kelvoran -- " "P.DAT PROMPTS.OLD sub"
check "kelvoran -- --" ""
# prompts: its commands, then each command's options, their values and
# its operands.
check "prompts " "--help --version -h backups build check compare diff edit list merge show undo"
check "prompts s" "show"
check "prompts list --" "-- --all --by-set --help --json --output --set --version"
check "prompts list --set " "1 2"
check "prompts list --set=" "1 2"
check "prompts list --all " "P.DAT PROMPTS.OLD sub"
check "prompts list P.DAT " ""
check "prompts list -- " "P.DAT PROMPTS.OLD sub"
check "prompts list --all --" "-- --by-set --help --json --output --set --version"
check "prompts list --set=1 --json --" "-- --all --by-set --help --output --version"
# -o FILE (--output): any file, then the operand; given once, in short or
# in full.
check "prompts list -o U" "UPGRADE.DAT UPGRADE.LOG"
check "prompts list --output=U" "UPGRADE.DAT UPGRADE.LOG"
check "prompts list -o X " "P.DAT PROMPTS.OLD sub"
check "prompts list -o X --" "-- --all --by-set --help --json --set --version"
check "prompts list --output X -" "-- --all --by-set --help --json --set --version"
check "prompts list -" "-- --all --by-set --help --json --output --set --version -o"
check "prompts list -x " ""
check "prompts show " "P.DAT PROMPTS.OLD sub"
check "prompts show P.DAT " ""
check "prompts show P.DAT 1 --n" "--notation"
check "prompts show --codepage CP85" "CP850 CP852 CP855 CP857"
check "prompts show --codepage=CP43" "CP437"
check "prompts show --codepage ISO-8859-15" "ISO-8859-15"
check "prompts diff --" "-- --help --label --log --output --prompt-file --version"
check "prompts diff --label " ""
check "prompts diff --label 2.0 " "P.DAT PROMPTS.OLD sub"
check "prompts diff --label 2.0 PROMPTS.OLD " "P.DAT PROMPTS.OLD sub"
check "prompts diff --label 2.0 PROMPTS.OLD P.DAT " ""
check "prompts diff --prompt-file " "P.DAT PROMPTS.OLD sub"
check "prompts diff --log U" "UPGRADE.DAT UPGRADE.LOG"
check "prompts merge --" "-- --conflicts --help --label --log --output --prefer --prompt-file --version"
check "prompts merge --prefer " "mine new"
check "prompts merge --label 2.0 P.DAT PROMPTS.OLD " "P.DAT PROMPTS.OLD sub"
check "prompts merge --label 2.0 P.DAT PROMPTS.OLD P.DAT " ""
check "prompts merge --conflicts C" ""
check "prompts compare " "P.DAT PROMPTS.OLD sub"
check "prompts compare P.DAT " "P.DAT PROMPTS.OLD sub"
check "prompts compare P.DAT PROMPTS.OLD " ""
check "prompts compare --" "-- --help --json --output --set --version"
check "prompts compare --set " "1 2"
check "prompts compare -o U" "UPGRADE.DAT UPGRADE.LOG"
check "prompts build --" "-- --help --output --per-set --version"
check "prompts build --per-set " ""
check "prompts build --per-set 6 n" "notes.txt"
check "prompts build notes.txt " ""
check "prompts build -o U" "UPGRADE.DAT UPGRADE.LOG"
check "prompts check " "UPGRADE.DAT sub"
check "prompts check --answer " "n no y yes"
check "prompts check --answer n" "n no"
check "prompts check --" "-- --answer --help --json --plan --version"
check "prompts check --plan --" "-- --answer --help --json --version"
check "prompts undo --" "-- --backup --help --log --version"
check "prompts undo --backup " "PROMPTS.OLD sub"
check "prompts undo " "P.DAT PROMPTS.OLD sub"
check "prompts undo P.DAT " ""
check "prompts edit " "P.DAT PROMPTS.OLD sub"
check "prompts edit P.DAT " ""
check "prompts edit --" "-- --answer --help --label --log --set --version"
check "prompts edit --set " "1 2"
check "prompts edit --answer " "n no y yes"
check "prompts edit --label " ""
check "prompts edit --log U" "UPGRADE.DAT UPGRADE.LOG"
check "prompts edit --set 2 --" "-- --answer --help --label --log --version"
check "prompts nosuch " ""

# Backups: a folder with P.DAT's backups P.OLD and P.OLE, a link under
# P.OLF, Q.DAT with none, and R.DAT whose only backup name taken is a
# link.
mkdir "$work/backups" "$work/backups/sub"
cd "$work/backups" || exit 1
for name in P.DAT P.OLD P.OLE Q.DAT R.DAT; do head -c 322 /dev/zero >"$name"; done
ln -s P.OLD P.OLF
ln -s P.OLD R.OLD
printf 'P.DAT\r\n2.0\r\n3\r\nU.LOG\r\nSOP\r\nEOP\r\n' >UPGRADE.DAT
# undo --backup: FILE's own backup names that are regular files, wherever
# FILE stands; without FILE, the files named as some file's backup.
check "prompts undo P.DAT --backup " "P.OLD P.OLE"
check "prompts undo P.DAT --backup P.OLE" "P.OLE"
check "prompts undo --log U.LOG P.DAT --backup " "P.OLD P.OLE"
check "prompts undo Q.DAT --backup " ""
check "prompts undo R.DAT --backup " ""
check "prompts undo --backup " "P.OLD P.OLE sub"
check "prompts undo -- P.DAT --backup " ""
# backups: the prompt files that have backups; its options.
check "prompts b" "backups build"
check "prompts backups " "P.DAT sub"
check "prompts backups --" "-- --help --keep --log --version"
check "prompts backups --keep " ""
check "prompts backups --keep 3 " "P.DAT sub"
check "prompts backups --keep=3 --" "-- --help --log --version"
check "prompts backups --log U" "UPGRADE.DAT"
check "prompts backups P.DAT " ""
# talmere: the script, not the prompt files of the same extension.
check "talmere " "UPGRADE.DAT sub"
# Where no prompt file has a backup, every prompt file.
rm P.OLD P.OLE P.OLF R.OLD
check "prompts backups " "P.DAT Q.DAT R.DAT sub"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the completion of talmere, kelvoran and prompts loads and completes as it should"
