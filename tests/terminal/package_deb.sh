#!/bin/bash
# The Debian package: `cpack -G DEB` from the build makes kelvaron_*.deb with
# the same files as the installation (below /usr), the programs stripped,
# the manual pages compressed and a copyright file; its control data names
# the package, its maintainer (the one of the copyright file) and what it
# needs.
#
# Usage: bash package_deb.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no dpkg-deb or cpack).
set -u

BIN=$(realpath "$1")
BUILD=$(dirname "$BIN")
. "$(dirname "$0")/lib/tmux.sh"
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool fehlt"; exit 77; }
done
start_work

(cd "$WORK" && cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/pkg") \
  >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log"; fail "cpack -G DEB"; finish; }
deb=$(ls "$WORK"/pkg/kelvaron_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { cat "$WORK/cpack.log"; fail "kein kelvaron_*.deb"; finish; }

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
for f in /usr/bin/kelvaron /usr/bin/kelvaron-cli /usr/share/man/man1/kelvaron.1.gz \
  /usr/share/man/man1/kelvaron-cli.1.gz /usr/share/doc/kelvaron/copyright \
  /usr/share/kelvaron/STANDARD.FKT \
  /usr/share/kelvaron/examples/README.md /usr/share/kelvaron/examples/encoder.CFG \
  /usr/share/kelvaron/examples/encoder.WRK /usr/share/kelvaron/examples/ziffern.CFG \
  /usr/share/kelvaron/examples/umkehr-bias.WRK /usr/share/kelvaron/examples/KelvaSTD.CFG \
  /usr/share/bash-completion/completions/kelvaron-cli; do
  echo "$contents" | grep -qxF "$f" || fail "$f fehlt im Paket"
done
# Nothing of the build itself (tests, benchmarks, tools) goes into it.
echo "$contents" | grep -E '_tests$|bench|maketable|kelvaron-examples' && fail "Fremdes im Paket"

info=$(dpkg-deb -f "$deb" Package Version Architecture Depends)
echo "$info" | grep -qx "Package: kelvaron" || fail "Paketname: $info"
echo "$info" | grep -q "^Version: 1\.0\.0" || fail "Version: $info"
echo "$info" | grep -q "^Depends: .*libncursesw6" || fail "Abhaengigkeiten: $info"

# The packed table is the shipped one.
mkdir "$WORK/x"
dpkg-deb -x "$deb" "$WORK/x"
cmp -s "$WORK/x/usr/share/kelvaron/STANDARD.FKT" "$(dirname "$0")/../../example/STANDARD.FKT" \
  || fail "gepackte Tabelle ist nicht die mitgelieferte"
[ -x "$WORK/x/usr/bin/kelvaron-cli" ] || fail "kelvaron-cli nicht ausfuehrbar"

# No debugging information in the programs; the manual pages are whole
# gzip files of the pages in the sources.
for program in kelvaron kelvaron-cli; do
  if command -v readelf >/dev/null 2>&1; then
    readelf -S "$WORK/x/usr/bin/$program" | grep -qE '\.debug_|\.symtab' \
      && fail "$program ist nicht gestrippt"
  fi
  zcat "$WORK/x/usr/share/man/man1/$program.1.gz" | cmp -s - "$(dirname "$0")/../../man/$program.1" \
    || fail "Handbuchseite $program.1.gz ist nicht die der Quellen"
done
echo "$contents" | grep -E '/man1/.*\.1$' && fail "unkomprimierte Handbuchseite im Paket"

# One maintainer: the control data's is the copyright file's.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[ -n "$maintainer" ] || fail "kein Maintainer"
grep -qxF "Upstream-Contact: $maintainer" "$WORK/x/usr/share/doc/kelvaron/copyright" \
  || fail "Maintainer \"$maintainer\" nicht in der copyright-Datei"

finish
