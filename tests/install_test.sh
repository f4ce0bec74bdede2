#!/usr/bin/env bash
# The installed program: `make install` into a scratch prefix, then the Debian package unpacked
# into a scratch root; each installed cardcsv converts the bundled example given by an absolute
# path, and each installed man page renders without warnings.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
example=$top/examples/contacts.vcf
expected=$scratch/expected.csv
"$top/$build/cardcsv" "--input=$example" "--output=$expected" >/dev/null
# The version as the project states it, once, in CMakeLists.txt.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$top/$build/CMakeCache.txt")

check() {  # root of an installed tree
  local root=$1 out=$scratch/out.csv
  rm -f "$out"
  # Outputs are captured whole: grep -q on a pipe would end the writer early (SIGPIPE).
  local said
  said=$("$root/bin/cardcsv" "--input=$example" "--output=$out")
  [[ "$said" == *$'3 total written.\r' ]]
  cmp "$out" "$expected"
  [ "$("$root/bin/cardcsv" --version)" = "cardcsv $version"$'\r' ]
  [ -f "$root/share/bash-completion/completions/cardcsv" ]
  local page=$root/share/man/man1/cardcsv.1
  [ -z "$(groff -ww -man -z "$page" 2>&1)" ]
  local shown
  shown=$(MANWIDTH=80 man -l "$page")
  [[ "$shown" == *'cardcsv - convert a file of vCards'* ]]
  [[ "$shown" == *"cardcsv $version"* ]]
  echo "ok: $root"
}

make -C "$top" install PREFIX="$scratch/prefix" BUILD="$build" >/dev/null
check "$scratch/prefix"

make -C "$top" install PREFIX=/usr DESTDIR="$scratch/staged" BUILD="$build" >/dev/null
check "$scratch/staged/usr"

(cd "$top/$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$top/$build"/cardcsv_*.deb | head -n 1)
info=$(dpkg-deb --info "$deb")
[[ "$info" == *'Package: cardcsv'* ]]
dpkg-deb -x "$deb" "$scratch/unpacked"
check "$scratch/unpacked/usr"
echo "install test passed: $(basename "$deb")"
