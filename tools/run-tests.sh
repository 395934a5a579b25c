#!/usr/bin/env bash
# Builds everything and runs every test. KELVARON_WERROR=ON in the
# environment turns compiler warnings into errors (CI does so).
#
# The folder `build` may have been configured for the programs alone (the
# lean build of the installation); the tests are switched on here whatever
# its cache holds, and a run that finds no test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
args=(-DKELVARON_LEAN=OFF -DKELVARON_TESTS=ON)
if [[ -n "${KELVARON_WERROR:-}" ]]; then args+=(-DKELVARON_WERROR="$KELVARON_WERROR"); fi
cmake -S . -B build "${args[@]}"
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)" --timeout 300
