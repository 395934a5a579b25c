#!/bin/bash
# The README's test command cannot silently test nothing: after the
# installation recipe has configured `build` for the programs alone,
# tools/run-tests.sh still configures the tests, and its ctest run fails
# when it finds none. cmake and ctest are stand-ins that note their
# arguments, so the real build folder stays as it is; a real lean
# configuration shows that ctest, called that way, fails without tests.
#
# Usage: bash run_tests_setup.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed.
set -u

SRC=$(realpath "$2")
. "$(dirname "$0")/lib/tmux.sh"
start_work

mkdir "$WORK/stubs"
for tool in cmake ctest; do
  cat >"$WORK/stubs/$tool" <<STUB
#!/bin/bash
echo "\$*" >>"$WORK/$tool.calls"
exit \${STUB_${tool^^}_RC:-0}
STUB
  chmod +x "$WORK/stubs/$tool"
done

PATH="$WORK/stubs:$PATH" bash "$SRC/tools/run-tests.sh" >"$WORK/run.log" 2>&1 \
  || { cat "$WORK/run.log"; fail "run-tests.sh mit erfolgreichen Laeufen"; }
configure=$(grep -- '-S . -B build' "$WORK/cmake.calls" | head -1)
for flag in -DKELVARON_LEAN=OFF -DKELVARON_TESTS=ON; do
  echo " $configure " | grep -qF -- " $flag " || fail "Konfiguration ohne $flag: $configure"
done
grep -q -- '--no-tests=error' "$WORK/ctest.calls" \
  || fail "ctest ohne --no-tests=error: $(cat "$WORK/ctest.calls")"

# A failing ctest run fails the command.
STUB_CTEST_RC=8 PATH="$WORK/stubs:$PATH" bash "$SRC/tools/run-tests.sh" >"$WORK/run.log" 2>&1 \
  && fail "run-tests.sh meldet Erfolg, obwohl ctest scheiterte"

# ctest, called with the same option on a lean build, finds no test and fails.
if command -v cmake >/dev/null && command -v ctest >/dev/null; then
  cmake -S "$SRC" -B "$WORK/lean" -DKELVARON_LEAN=ON >"$WORK/lean.log" 2>&1 \
    || { cat "$WORK/lean.log"; fail "schlanke Konfiguration"; }
  ctest --test-dir "$WORK/lean" --no-tests=error >"$WORK/lean-ctest.log" 2>&1 \
    && fail "ctest --no-tests=error ohne Tests meldet Erfolg"
fi

finish
