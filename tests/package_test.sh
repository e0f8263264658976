#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as a reviewer
# would: its control fields (the description as written), it holds the
# programs, their manual pages, their bash completion
# and the documentation folder and nothing else, with standard modes and
# owners and right md5sums;
# the programs are stripped and run; the pages and the doc files are those
# of the source tree; `cmake --install --strip` lays out the same files; and
# lintian reports no error and no warning.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION PROGRAM...
set -euo pipefail
build=$1
source=$2
version=$3
shift 3
programs=("$@")
package=prompt-tools
doc=usr/share/doc/$package
completions=usr/share/bash-completion/completions

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A umask that leaves new files group-writable: the package's modes must not
# depend on the builder's.
(umask 0002 && cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: cpack made ${#debs[@]} packages"; exit 1; }
deb=${debs[0]}
echo "checking $(basename "$deb")"

# Control fields.
for field in "Package=$package" "Version=$version" Section=utils Priority=optional; do
  got=$(dpkg-deb --field "$deb" "${field%%=*}")
  [ "$got" = "${field#*=}" ] || fail "${field%%=*} is '$got', not '${field#*=}'"
done
dpkg-deb --field "$deb" Maintainer Depends

# The description as written: the summary that CMakeLists.txt sets, then
# each line of packaging/description indented by one blank (an empty line
# as " ."), with no character turned into an escape.
summary=$(sed -n 's/^set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "\(.*\)")$/\1/p' "$source/CMakeLists.txt")
[ -n "$summary" ] || fail "CMakeLists.txt sets no CPACK_PACKAGE_DESCRIPTION_SUMMARY"
want_description=$(echo "$summary"; sed 's/^$/./; s/^/ /' "$source/packaging/description")
got_description=$(dpkg-deb --field "$deb" Description)
[ "$got_description" = "$want_description" ] || {
  fail "the Description field is not the summary and packaging/description as written:"
  diff <(echo "$want_description") <(echo "$got_description") || true
}

# The paths it holds: these files and their folders, nothing else. The
# completion is one file, named after prompts; the other programs' names
# are links to it.
expected_files=("$doc/copyright" "$doc/changelog.gz")
expected_links=()
for p in "${programs[@]}"; do
  expected_files+=("usr/bin/$p" "usr/share/man/man1/$p.1.gz" "$completions/$p")
  [ "$p" = prompts ] || expected_links+=("./$completions/$p -> prompts")
done
expected=$(for f in "${expected_files[@]}"; do
  d=$f
  while [ "$d" != . ]; do echo "./$d"; d=$(dirname "$d"); done
done | sort -u)
listing=$(dpkg-deb --contents "$deb")
held=$(awk '{ sub(/\/$/, "", $6); print $6 }' <<<"$listing" | grep -v '^\.$' | sort)
if [ "$held" != "$expected" ]; then
  fail "the package does not hold exactly the expected paths:"
  diff <(echo "$expected") <(echo "$held") || true
fi

# The links, each with its target.
links=$(awk '/^l/ { print $6, $7, $8 }' <<<"$listing" | sort)
want_links=$(printf '%s\n' "${expected_links[@]}" | sort)
[ "$links" = "$want_links" ] || {
  fail "the package does not hold exactly the expected links:"
  diff <(echo "$want_links") <(echo "$links") || true
}

# Owners and modes: root, folders and programs 0755, links 0777, other
# files 0644.
while read -r mode owner _ _ _ path _; do
  case $mode in
    d*) want=drwxr-xr-x ;;
    l*) want=lrwxrwxrwx ;;
    *) want=-rw-r--r-- ;;
  esac
  case $path in ./usr/bin/?*) want=-rwxr-xr-x ;; esac
  [ "$mode" = "$want" ] || fail "$path has mode $mode, not $want"
  [ "$owner" = root/root ] || fail "$path is owned by $owner"
done <<<"$listing"

root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"

# md5sums names every file, each with its right sum.
sums_list=$(awk '{ print "./" $2 }' "$work/control/md5sums" | sort)
files_list=$(cd "$root" && find . -type f | sort)
[ "$sums_list" = "$files_list" ] || fail "md5sums does not name exactly the files"
(cd "$root" && md5sum --quiet -c "$work/control/md5sums") || fail "md5sums does not match"

# A program is stripped (no symbol table, no debug information).
check_stripped() {
  local description
  description=$(file -b "$1")
  local name=${1#"$work"/}
  case $description in
    *", stripped"*) ;;
    *) fail "$name is not stripped: $description" ;;
  esac
  case $description in *debug_info*) fail "$name holds debug information" ;; esac
}

# The programs: stripped, and they run from the package.
mkdir "$work/run"
for p in "${programs[@]}"; do
  bin=$root/usr/bin/$p
  check_stripped "$bin"
  status=0
  out=$(cd "$work/run" && "$bin" --version 2>&1) || status=$?
  [ "$status" -eq 0 ] && [ "$out" = "$p $version" ] ||
    fail "$p --version: exit $status, printed '$out', wanted '$p $version'"
done

# The manual pages and the changelog are the source tree's, compressed with
# gzip -9n (maximum compression, no name or time stamp).
check_gzipped() {  # SOURCE PACKAGED
  gzip -9 -n -c "$1" | cmp -s - "$2" || fail "${2#"$root"/} is not ${1#"$source"/} under gzip -9n"
}
for p in "${programs[@]}"; do
  check_gzipped "$source/man/$p.1" "$root/usr/share/man/man1/$p.1.gz"
done
check_gzipped "$source/packaging/changelog" "$root/$doc/changelog.gz"
for field in "Source=$package" "Version=$version"; do
  got=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S "${field%%=*}")
  [ "$got" = "${field#*=}" ] || fail "the changelog's latest ${field%%=*} is '$got', not '${field#*=}'"
done

# The copyright file: machine-readable, with LICENSE's notice and terms.
copyright=$root/$doc/copyright
head -n 1 "$copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright does not start with the machine-readable Format line"
notice=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
grep -qxF "Copyright: $notice" "$copyright" || fail "copyright does not hold the notice '$notice'"
terms=$(awk '/^Copyright \(c\) /{ found = 1; getline; next } found' "$source/LICENSE")
# The text continues the License field: each line indented by one blank,
# an empty line written " .".
license_lines=$(awk '/^License: Expat$/{ found = 1; next } found && /^[ \t]/{ print; next } found { exit }' \
  "$copyright")
if grep -qvE '^ (\.|[^[:space:]].*)$' <<<"$license_lines"; then
  fail "copyright's License: Expat text has lines that are not ' text' or ' .'"
fi
packaged_terms=$(sed 's/^ //; s/^\.$//' <<<"$license_lines")
[ -n "$terms" ] && [ "$terms" = "$packaged_terms" ] || {
  fail "copyright's License: Expat text differs from LICENSE"
  diff <(echo "$terms") <(echo "$packaged_terms") || true
}

# The completion is the source tree's.
cmp -s "$source/packaging/completion.bash" "$root/$completions/prompts" ||
  fail "$completions/prompts is not packaging/completion.bash"

# `cmake --install --strip` lays out the package's files and links,
# programs stripped.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
installed=$(cd "$prefix" && find . -type f | sed 's|^\./|./usr/|' | sort)
[ "$installed" = "$files_list" ] || {
  fail "cmake --install does not lay out the package's files"
  diff <(echo "$files_list") <(echo "$installed") || true
}
installed_links=$(cd "$prefix" && find . -type l -printf '%p -> %l\n' | sed 's|^\./|./usr/|' | sort)
[ "$installed_links" = "$want_links" ] || {
  fail "cmake --install does not make the package's links"
  diff <(echo "$want_links") <(echo "$installed_links") || true
}
for p in "${programs[@]}"; do
  check_stripped "$prefix/bin/$p"
done

# lintian: every tag it shows is printed; an error or a warning fails.
lintian_status=0
lintian --fail-on error,warning --display-info --pedantic --display-experimental \
  --show-overrides "$deb" || lintian_status=$?
[ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings (exit $lintian_status)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "$(basename "$deb"): ${#programs[@]} programs, their pages, their completion and the doc folder; lintian clean"
