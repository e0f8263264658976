#!/usr/bin/env bash
# The README's cron job, run as cron runs it, 21 nights in a row on the
# bundled example: every night exits with 0 and writes nothing for cron to
# mail, the first night upgrades the prompt file and later nights leave it
# byte for byte as it is, and one backup is left however often it runs.
# The command is the README's own crontab line, its folder replaced by a
# fresh one; it runs from /, with a bare environment and no standard input.
# Usage: cron_example_test.sh BIN_DIR EXAMPLES_DIR README
set -u
bin=$(cd "$1" && pwd)
examples=$2
readme=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

line=$(grep -m1 -E '^[0-9*]+ [0-9*]+ [0-9*]+ [0-9*]+ [0-9*]+ cd /srv/board ' "$readme")
[ -n "$line" ] || { echo "FAIL: $readme holds no crontab line that works in /srv/board"; exit 1; }
command=$(printf '%s\n' "$line" | cut -d' ' -f6-)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
board=$work/srv/board
mkdir -p "$board"
cp "$examples"/* "$board"/
command=${command//\/srv\/board/$board}

upgraded=
for night in $(seq 1 21); do
  mailed=$(cd / && env -i PATH="$bin:/usr/bin:/bin" HOME="$work" LOGNAME=root SHELL=/bin/sh \
    /bin/sh -c "$command" 2>&1 <&-)
  status=$?
  [ "$status" -eq 0 ] || fail "night $night: the job exits with $status"
  [ -z "$mailed" ] || fail "night $night: cron would mail: $mailed"
  sum=$(sha256sum <"$board/PROMPTS.DAT")
  if [ "$night" -eq 1 ]; then
    upgraded=$sum
    cmp -s "$board/PROMPTS.DAT" "$examples/PROMPTS.DAT" && fail "night 1: PROMPTS.DAT is not upgraded"
  elif [ "$sum" != "$upgraded" ]; then
    fail "night $night: PROMPTS.DAT changed"
  fi
done
backups=$(cd "$board" && ls -d PROMPTS.OL? 2>/dev/null | tr '\n' ' ')
[ "$backups" = "PROMPTS.OLD " ] || fail "the backups left are '$backups', not PROMPTS.OLD alone"
cmp -s "$board/PROMPTS.OLD" "$examples/PROMPTS.DAT" || fail "PROMPTS.OLD does not hold the old prompts"
[ -s "$board/upgrade-console.log" ] || fail "the console went nowhere"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the console of the last night:"
  tail -5 "$board/upgrade-console.log" | tr -d '\r' | sed 's/^/  /'
  exit 1
fi
echo "the README's cron job ran 21 nights: one backup, the prompt file upgraded once"
