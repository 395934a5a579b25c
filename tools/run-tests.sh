#!/usr/bin/env bash
# Builds everything and runs every test. KELVARON_WERROR=ON in the
# environment turns compiler warnings into errors (CI does so).
set -euo pipefail
cd "$(dirname "$0")/.."
args=()
if [[ -n "${KELVARON_WERROR:-}" ]]; then args+=(-DKELVARON_WERROR="$KELVARON_WERROR"); fi
cmake -S . -B build "${args[@]}"
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300
