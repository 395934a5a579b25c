#!/bin/bash
# kelvaron-cli sweep when it cannot start a process for a run or a group
# of lanes (strace's fault injection at the exact call): the process that
# cannot be had is tried again when one of the sweep's processes has ended,
# and while none is alive the task runs in the sweep itself. The table, the
# messages and the exit code are those of the sweep without the fault, byte
# for byte, and the sweep starts the processes the case says (itself
# included): all, none or only some of them.
#
# Usage: bash cli_sweep_without_processes.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no strace, or tracing not allowed).
set -u

BIN=$(realpath "$1")
SRC=$2
CLI=$(dirname "$BIN")/kelvaron-cli
. "$(dirname "$0")/lib/tmux.sh"

[ -x "$CLI" ] || { echo "FEHLER: $CLI nicht gebaut"; exit 1; }
need_strace_inject
start_work
cp "$SRC/example/STANDARD.FKT" "$SRC/example/KelvaSTD.CFG" "$SRC/example/KelvaSTD.WRK" "$WORK/"
cd "$WORK" || exit 1

# 40 factors: with KELVARON_SWEEP_LANES=2 three groups of lanes, each in a
# process of its own; with 0 a process for each factor.
SWEEP=(sweep KelvaSTD --rates 0.05:2.00:0.05 --passes 2000)
# --jobs 1: one process computes at a time, the others wait for it.
JOBS1=(sweep KelvaSTD --rates 0.05:2.00:0.05 --passes 2000 --until 0.5 --jobs 1)
SEEDS=(sweep KelvaSTD --rates 0.10:2.00:0.10 --seeds 1:3 --passes 500)

# KELVARON_SWEEP_LANES | arguments | injection | processes (the sweep's own
# included; the counters of `when` are per process)
cases=(
  "2|SWEEP|clone:error=EAGAIN:when=1+|1"   # every group in the sweep itself
  "2|SWEEP|clone:error=EAGAIN:when=2+|2"   # the first group in a process
  "2|SWEEP|clone:error=ENOMEM:when=2|4"    # one failure, then tried again
  "2|SWEEP|pipe2:error=EMFILE:when=2+|2"   # no pipe to the second process
  "2|SWEEP|getppid:retval=1:when=1|4"      # each process ends before it is ready
  "2|SEEDS|clone:error=EAGAIN:when=3+|3"
  "0|SWEEP|clone:error=EAGAIN:when=1+|1"   # every factor in the sweep itself
  "0|SWEEP|clone:error=EAGAIN:when=3+|3"
  "0|JOBS1|clone:error=EAGAIN:when=2|41"
  "0|SEEDS|clone:error=EAGAIN:when=5+|5"
)
# Groups of lanes need AVX2; without it the sweep takes a process for each
# factor, and the groups' counts of processes do not hold.
avx2=yes
grep -qw avx2 /proc/cpuinfo || { avx2=no; echo "Hinweis: kein AVX2, ohne die Faelle mit Gruppen"; }
for c in "${cases[@]}"; do
  IFS='|' read -r lanes args inject want <<< "$c"
  [ "$lanes" = 2 ] && [ "$avx2" = no ] && continue
  declare -n argv=$args
  what="KELVARON_SWEEP_LANES=$lanes ${argv[*]}, $inject"
  KELVARON_SWEEP_LANES=$lanes timeout 100 "$CLI" "${argv[@]}" > want.csv 2> want.err
  echo "exit $?" >> want.err
  KELVARON_SWEEP_LANES=$lanes timeout 100 strace -f -qq -o trace \
    -e trace=clone,clone3,fork,vfork,pipe2,getppid -e inject="$inject" \
    "$CLI" "${argv[@]}" > got.csv 2> got.err
  echo "exit $?" >> got.err
  unset -n argv
  [ "$(wc -l < want.csv)" -gt 16 ] || fail "$what: zu wenige Zeilen ohne Fehler: $(head -5 want.err)"
  cmp -s want.csv got.csv || fail "$what: die Tabelle weicht ab: $(diff want.csv got.csv | head -5)"
  cmp -s want.err got.err || fail "$what: Meldungen oder Exit-Code weichen ab: $(diff want.err got.err | head -5)"
  grep -q INJECTED trace || fail "$what: kein Aufruf ist fehlgeschlagen"
  processes=$(cut -d' ' -f1 trace | sort -u | wc -l)
  # A fork that a child's end interrupts is made again by the kernel
  # (ERESTARTNOINTR) and counts twice for `when`: each such repeat may cost
  # one of the processes the case would otherwise start.
  repeats=$(grep -c ERESTARTNOINTR trace)
  [ "$processes" -le "$want" ] && [ "$processes" -ge $((want - repeats)) ] ||
    fail "$what: $processes Prozesse statt $want ($repeats Aufrufe wiederholt)"
done

finish
