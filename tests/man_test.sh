#!/usr/bin/env bash
# Each manual page renders without a warning.
set -u
status=0
for page in "$@"; do
  out=$(groff -ww -z -man -t "$page" 2>&1)
  if [ -n "$out" ]; then
    echo "$page: $out"
    status=1
  fi
  if command -v man >/dev/null; then
    out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$out" ]; then
      echo "$page: $out"
      status=1
    fi
  fi
done
[ $status -eq 0 ] && echo "$# pages render cleanly"
exit $status
