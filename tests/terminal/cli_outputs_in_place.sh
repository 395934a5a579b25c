#!/bin/bash
# kelvaron-cli writing outputs that are not regular files: standard output
# named as /dev/stdout (also when the shell points it at a file, which then
# keeps what came before and after), /dev/stderr, /dev/fd/N, a process
# substitution, /dev/null and a FIFO are written in place and never
# replaced; a descriptor that is closed or open for reading only is refused
# with exit code 2 and nothing is created.
#
# Usage: bash cli_outputs_in_place.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed.
set -u

BIN=$(realpath "$1")
SRC=$(realpath "$2")
CLI=$(dirname "$BIN")/kelvaron-cli
. "$(dirname "$0")/lib/tmux.sh"

[ -x "$CLI" ] || { echo "FEHLER: $CLI nicht gebaut"; exit 1; }
start_work
cd "$WORK" || exit 1
cp "$SRC/example/STANDARD.FKT" "$SRC/example/KelvaSTD.CFG" "$SRC/example/KelvaSTD.WRK" .
"$CLI" export KelvaSTD --csv ref.csv 2>/dev/null || fail "export in eine Datei"
[ -s ref.csv ] || fail "ref.csv ist leer"

# The shell's file behind standard output keeps what came before and after.
{ echo before; "$CLI" export KelvaSTD --csv /dev/stdout; echo after; } > log.txt 2> err.txt \
  || fail "/dev/stdout in eine Datei: $(cat err.txt)"
{ echo before; cat ref.csv; echo after; } > want.txt
cmp -s log.txt want.txt || fail "/dev/stdout: log.txt ist $(head -c 300 log.txt)"

# Appending through the shell's >>, and through /dev/fd/N and /proc/self/fd/N.
echo "first" > app.txt
"$CLI" export KelvaSTD --csv /dev/stdout >> app.txt 2>/dev/null || fail ">> app.txt"
{ echo first; cat ref.csv; } | cmp -s - app.txt || fail ">>: app.txt wurde ersetzt"
{ echo head; "$CLI" export KelvaSTD --csv /dev/fd/5 5>&1; } > fd5.txt 2>/dev/null \
  || fail "/dev/fd/5"
{ echo head; cat ref.csv; } | cmp -s - fd5.txt || fail "/dev/fd/5: fd5.txt falsch"
"$CLI" export KelvaSTD --csv /proc/self/fd/2 2> fd2.txt >/dev/null || fail "/proc/self/fd/2"
head -n "$(wc -l < ref.csv)" fd2.txt | cmp -s - ref.csv || fail "/proc/self/fd/2: $(cat fd2.txt)"
"$CLI" export KelvaSTD --csv /dev/stderr 2> fd2b.txt >/dev/null || fail "/dev/stderr"
grep -qF "Muster nach" fd2b.txt || fail "/dev/stderr: Meldung fehlt"

# A pipe, a process substitution, the null device, a FIFO.
"$CLI" export KelvaSTD --csv /dev/stdout 2>/dev/null | cat > piped.txt
cmp -s piped.txt ref.csv || fail "/dev/stdout in eine Pipe"
"$CLI" export KelvaSTD --csv >(cat > sub.txt) 2>/dev/null || fail "--csv >(cat)"
for _ in $(seq 50); do cmp -s sub.txt ref.csv && break; sleep 0.1; done
cmp -s sub.txt ref.csv || fail ">(cat): sub.txt falsch"
"$CLI" learn KelvaSTD --passes 3 --rate 0.3 --errors /dev/null 2> err.txt \
  || fail "--errors /dev/null: $(cat err.txt)"
[ -c /dev/null ] || fail "/dev/null ist kein Geraet mehr"
"$CLI" learn KelvaSTD --passes 3 --rate 0.3 --errors /dev/stdout > curve.txt 2>/dev/null \
  || fail "--errors /dev/stdout"
head -n 1 curve.txt | grep -q '^pass,error' && [ "$(wc -l < curve.txt)" = 4 ] \
  || fail "--errors /dev/stdout: $(cat curve.txt)"
mkfifo fifo
cat fifo > fifo.txt &
reader=$!
"$CLI" export KelvaSTD --csv fifo 2>/dev/null || { fail "FIFO"; : > fifo; }
wait "$reader"
[ -p fifo ] || fail "die FIFO wurde ersetzt"
cmp -s fifo.txt ref.csv || fail "FIFO: fifo.txt falsch"

# Refused: a closed descriptor, one open for reading only, a folder.
before=$(ls -A | sort)
"$CLI" export KelvaSTD --csv /dev/stdout >&- 2> err.txt
[ $? = 2 ] || fail "geschlossene Standardausgabe: Exit-Code nicht 2"
"$CLI" export KelvaSTD --csv /dev/fd/7 7< ref.csv 2> err.txt
[ $? = 2 ] || fail "nur lesbarer Deskriptor: Exit-Code nicht 2"
grep -qF "kann nicht geschrieben werden" err.txt || fail "nur lesbar: Meldung $(cat err.txt)"
mkdir dir
"$CLI" export KelvaSTD --csv dir 2>/dev/null
[ $? = 2 ] || fail "Ordner: Exit-Code nicht 2"
rmdir dir
[ "$(ls -A | sort)" = "$before" ] || fail "es entstand: $(ls -A | sort | tr '\n' ' ')"
cmp -s ref.csv <(cat ref.csv) || fail "ref.csv veraendert"

finish
