#!/usr/bin/env bash
# Prompt files in git, as the README sets them up: its .gitattributes line
# and its git config command, run in a scratch repository on the bundled
# example, make git diff and git log -p show release 2 (a layout that grows
# from 4 to 6 prompts per set, prompt 3 of set 2 reworded) as the layout
# line and that prompt's line changed, and nothing else: exactly the hunk
# the README's diff block shows. Without the textconv git sees two binary
# files.
# Usage: git_diff_test.sh BIN_DIR EXAMPLES_DIR README
set -u
bin=$(cd "$1" && pwd)
examples=$(cd "$2" && pwd)
readme=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
command -v git >/dev/null || { echo "FAIL: no git (tools/setup-deps installs it)"; exit 1; }

# The README's own lines: the one that writes .gitattributes, the git
# config command, and the hunk its diff block shows.
attributes=$(grep -m1 -E "^echo '.*diff=prompts' >> \.gitattributes" "$readme")
textconv=$(grep -m1 -E '^git config diff\.prompts\.textconv ' "$readme")
hunk=$(awk '/^```diff$/ { inside = 1; next } inside && /^```$/ { exit } inside { print }' "$readme")
[ -n "$attributes" ] || { echo "FAIL: $readme holds no .gitattributes line for diff=prompts"; exit 1; }
[ -n "$textconv" ] || { echo "FAIL: $readme holds no git config diff.prompts.textconv line"; exit 1; }
[ -n "$hunk" ] || { echo "FAIL: $readme holds no diff block"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The built programs first on PATH, and no git configuration but the
# repository's own.
export PATH="$bin:$PATH" HOME=$work GIT_CONFIG_NOSYSTEM=1 LC_ALL=C
git() { command git -c user.name=Release -c user.email=release@example.org "$@"; }
mkdir "$work/repo"
cd "$work/repo" || exit 1
git init -q . || exit 1
bash -c "$attributes" && bash -c "$textconv" || fail "the README's lines do not run"
cp "$examples/PROMPTS.DAT" .
git add .gitattributes PROMPTS.DAT && git commit -qm "Release 1" || fail "release 1 is not committed"

# Release 2, made by talmere from release 1.
printf 'PROMPTS.DAT\r\n2.0\r\n6\r\nUPGRADE.LOG\r\nSOP\r\n0009   Votre nom, SVP :~\r\nEOP\r\n' >UPGRADE.DAT
talmere --answer y UPGRADE >/dev/null || fail "talmere did not upgrade the example"

# The hunk: from its @@ line to the end.
shown=$(git diff -- PROMPTS.DAT | sed -n '/^@@/,$p')
[ "$shown" = "$hunk" ] || fail "git diff shows"$'\n'"$shown"$'\n'"not the README's"$'\n'"$hunk"
changed=$(printf '%s\n' "$shown" | grep -c '^[-+]')
[ "$changed" = 4 ] || fail "git diff changes $changed lines, not the layout line and one prompt's, each way"
git diff --no-textconv -- PROMPTS.DAT | grep -q '^Binary files a/PROMPTS.DAT and b/PROMPTS.DAT differ$' ||
  fail "without the textconv git does not see binary files"

git commit -qam "Release 2" || fail "release 2 is not committed"
logged=$(git log -p -1 -- PROMPTS.DAT | sed -n '/^@@/,$p')
[ "$logged" = "$hunk" ] || fail "git log -p shows"$'\n'"$logged"

[ $failures -eq 0 ] && echo "git diff and git log -p show the changed prompt's line and the layout line"
exit $((failures > 0))
