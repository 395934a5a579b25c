#!/bin/bash
# The installation: `cmake --install` into a temporary prefix puts both
# programs, both manual pages, the table, the examples and the completion in
# place; the installed kelvaron, started from an empty folder in a real
# terminal, finds the installed table; so does the installed kelvaron-cli,
# and KELVADIR or a table in the current folder still win; `man -l` shows
# both pages; the installed completion completes the commands.
#
# Usage: bash install_prefix.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no tmux or no man).
set -u

BIN=$(realpath "$1")
BUILD=$(dirname "$BIN")
. "$(dirname "$0")/lib/tmux.sh"
command -v man >/dev/null 2>&1 || { echo "SKIP: man fehlt"; exit 77; }
setup_tmux_test "$BIN" kvinstall

P="$WORK/prefix"
cmake --install "$BUILD" --prefix "$P" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; fail "cmake --install"; finish; }
for f in bin/kelvaron bin/kelvaron-cli share/man/man1/kelvaron.1 share/man/man1/kelvaron-cli.1 \
  share/kelvaron/STANDARD.FKT share/kelvaron/examples/README.md \
  share/kelvaron/examples/encoder.CFG share/kelvaron/examples/ziffern.WRK \
  share/kelvaron/examples/KelvaSTD.CFG share/bash-completion/completions/kelvaron-cli; do
  [ -f "$P/$f" ] || fail "$f fehlt"
done
[ -x "$P/bin/kelvaron" ] && [ -x "$P/bin/kelvaron-cli" ] || fail "Programme nicht ausfuehrbar"
cmp -s "$P/share/kelvaron/STANDARD.FKT" "$(dirname "$0")/../../example/STANDARD.FKT" \
  || fail "installierte Tabelle ist nicht die mitgelieferte"

# --help names the installed table.
for program in kelvaron kelvaron-cli; do
  "$P/bin/$program" --help | grep -qF "$P/share/kelvaron/STANDARD.FKT" \
    || fail "$program --help nennt die installierte Tabelle nicht"
done

# The full-screen program from an empty folder: the table is found, so it
# asks for the missing configuration file ("N" ends it with 0).
mkdir "$WORK/leer"
run_in_terminal "sh -c 'cd \"$WORK/leer\" && env -u KELVADIR \"$P/bin/kelvaron\"; \
echo \$? > \"$WORK/status\"; exec sleep 300'"
wait_text "CFG-Datei existiert nicht. Erzeugen ?" || { screen_of; finish; }
screen_lacks run F "STANDARD.FKT nicht gefunden" || fail "Tabelle nicht gefunden"
keys N
wait_end && expect_status 0 "kelvaron aus leerem Ordner"
[ -z "$(ls "$WORK/leer")" ] || fail "Dateien angelegt: $(ls "$WORK/leer")"

# The same start with KELVADIR naming a folder without a table ends with 2.
T kill-session -t run
run_in_terminal "sh -c 'cd \"$WORK/leer\" && KELVADIR=\"$WORK/leer/\" \"$P/bin/kelvaron\"; \
echo \$? > \"$WORK/status2\"; exec sleep 300'"
wait_end "$WORK/status2" && [ "$(cat "$WORK/status2")" = 2 ] \
  || fail "KELVADIR ohne Tabelle: Exit-Status $(cat "$WORK/status2" 2>/dev/null) statt 2"

# kelvaron-cli on a copy of an installed example, without a table beside it.
mkdir "$WORK/cli"
cp "$P"/share/kelvaron/examples/encoder.* "$WORK/cli/"
(cd "$WORK/cli" && env -u KELVADIR "$P/bin/kelvaron-cli" learn encoder --passes 500 --rate 1.00 \
  >"$WORK/curve.csv" 2>"$WORK/err") || fail "kelvaron-cli learn: $(cat "$WORK/err")"
[ "$(tail -1 "$WORK/curve.csv" | cut -d, -f1,2)" = "500,0.00" ] || fail "learn: letzte Zeile $(tail -1 "$WORK/curve.csv")"
(cd "$WORK/cli" && KELVADIR="$WORK/cli/" "$P/bin/kelvaron-cli" work encoder 2>"$WORK/err")
[ $? = 2 ] || fail "KELVADIR ohne Tabelle: kein Rueckgabewert 2"
# A table in the current folder wins over the installed one: another shape
# gives another first pass (of the fresh example again).
cp "$P"/share/kelvaron/examples/encoder.CFG "$WORK/cli/"
first() {
  (cd "$WORK/cli" && env -u KELVADIR "$P/bin/kelvaron-cli" learn encoder --passes 1 --rate 1 \
    --dry-run 2>/dev/null | tail -1)
}
installed=$(first)
(cd "$WORK/cli" && "$P/bin/kelvaron-cli" table --logistic --centre 1.5 --steepness 4 \
  -o STANDARD.FKT 2>/dev/null)
local_table=$(first)
[ -n "$installed" ] && [ -n "$local_table" ] && [ "$installed" != "$local_table" ] \
  || fail "Tabelle im aktuellen Ordner nicht genommen: '$installed' / '$local_table'"

# Both manual pages.
for page in kelvaron kelvaron-cli; do
  text=$(LANG=C.UTF-8 MANWIDTH=80 man -l "$P/share/man/man1/$page.1" 2>"$WORK/manerr") \
    || fail "man -l $page: $(cat "$WORK/manerr")"
  # groff's own warnings about the page (not man's about the locale).
  grep -q "troff" "$WORK/manerr" && fail "man $page meldet: $(cat "$WORK/manerr")"
  echo "$text" | grep -q "^NAME" || fail "man $page: kein Abschnitt NAME"
  echo "$text" | grep -qF "$page \\-" || echo "$text" | grep -qF "$page -" || fail "man $page: Name fehlt"
  echo "$text" | grep -qF "KELVADIR" || fail "man $page: KELVADIR fehlt"
  echo "$text" | grep -qF "share/kelvaron/STANDARD.FKT" || fail "man $page: installierte Tabelle fehlt"
done

# The installed completion.
got=$(bash -c '. "$1"; COMP_WORDS=(kelvaron-cli le); COMP_CWORD=1; _kelvaron_cli 2>/dev/null;
  echo "${COMPREPLY[*]}"' _ "$P/share/bash-completion/completions/kelvaron-cli")
[ "$got" = "learn" ] || fail "Vervollstaendigung: '$got' statt 'learn'"

finish
