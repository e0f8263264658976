#!/usr/bin/env bash
# Runs the worked examples of the manual pages and the README and checks
# that each writes what the page shows. In a manual page a worked example
# is the text between .EX and .EE (its roff escapes read back: \- \e \&
# \(aq \(dq \(ti \(ha \(rs); in the README, a ```console block. A line
# "$ command" is run with bash (a line that ends in "\" goes on on the
# next); the lines after it, up to the next command or the end of the
# block, are what it writes to standard output and standard error
# together, with CRs left out. The examples of one file run in turn in one
# fresh folder holding a copy of examples/, with the built programs first
# on PATH, under the C locale, with no input.
# Usage: examples_test.sh BIN_DIR EXAMPLES_DIR FILE...
set -u
bin=$(cd "$1" && pwd)
examples=$2
shift 2
status=0
total=0

# Writes the examples of a file as cmd.N and want.N into a folder; a roff
# escape it cannot read back is an error (exit 3).
extract() {  # FILE FOLDER
  awk -v out="$2" -v man="$([[ $1 == *.1 ]] && echo 1 || echo 0)" '
    function unroff(s,   r, i, c, n, code) {
      r = ""
      for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c != "\\") { r = r c; continue }
        n = substr(s, i + 1, 1)
        if (n == "-") { r = r "-"; i++ }
        else if (n == "e") { r = r "\\"; i++ }
        else if (n == "&") { i++ }
        else if (n == "(") {
          code = substr(s, i + 2, 2)
          if (code == "aq") r = r "\047"
          else if (code == "dq") r = r "\""
          else if (code == "ti") r = r "~"
          else if (code == "ha") r = r "^"
          else if (code == "rs") r = r "\\"
          else { print FILENAME ":" FNR ": unknown escape \\(" code > "/dev/stderr"; failed = 1 }
          i += 3
        } else { print FILENAME ":" FNR ": unknown escape \\" n > "/dev/stderr"; failed = 1; i++ }
      }
      return r
    }
    man && /^\.EX$/ { inside = 1; next }
    man && /^\.EE$/ { inside = 0; continuing = 0; next }
    !man && /^```console$/ { inside = 1; next }
    !man && inside && /^```$/ { inside = 0; continuing = 0; next }
    !inside { next }
    {
      line = man ? unroff($0) : $0
      if (continuing) {
        printf "%s\n", line >> (out "/cmd." n)
        continuing = line ~ /\\$/
        next
      }
      if (substr(line, 1, 2) == "$ ") {
        if (n > 0) { close(out "/cmd." n); close(out "/want." n) }
        n++
        printf "%s\n", substr(line, 3) > (out "/cmd." n)
        printf "" > (out "/want." n)
        continuing = line ~ /\\$/
        next
      }
      if (n == 0) { print FILENAME ":" FNR ": output before any command" > "/dev/stderr"; failed = 1; next }
      printf "%s\n", line >> (out "/want." n)
    }
    END { exit failed ? 3 : 0 }
  ' "$1"
}

for file in "$@"; do
  parts=$(mktemp -d)
  work=$(mktemp -d)
  cp "$examples"/* "$work"/
  if ! extract "$file" "$parts"; then
    status=1
  fi
  n=1
  while [ -f "$parts/cmd.$n" ]; do
    cmd=$(cat "$parts/cmd.$n")
    want=$(cat "$parts/want.$n")
    got=$(cd "$work" && env -u LANG -u LANGUAGE LC_ALL=C PATH="$bin:$PATH" bash -c "$cmd" 2>&1 </dev/null | tr -d '\r')
    if [ "$got" != "$want" ]; then
      echo "FAIL: $file, example $n: \$ $cmd"
      diff <(echo "$want") <(echo "$got") | sed 's/^/  /'
      status=1
    fi
    total=$((total + 1))
    n=$((n + 1))
  done
  rm -rf "$parts" "$work"
done
[ $status -eq 0 ] && echo "$total worked examples of $# files write what they show"
exit $status
