#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks what it holds.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/talmere ./usr/bin/kelvoran ./usr/share/man/man1/talmere.1.gz ./usr/share/man/man1/kelvoran.1.gz; do
  if ! grep -q " $path\$" <<<"$contents"; then
    echo "missing in $(basename "$deb"): $path"
    echo "$contents"
    exit 1
  fi
done
dpkg-deb --field "$deb" Package Version Section Depends
echo "$(basename "$deb") holds both programs and both pages"
