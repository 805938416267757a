#!/usr/bin/env bash
# Builds and runs every test on a fresh Debian 12 machine: installs the packages, configures,
# builds, runs CTest; then builds the widget-free code with ASan and UBSan and runs its tests.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
status=0

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
echo "== Tests (regular build)"
(cd build && ctest --output-on-failure -j"$jobs") || status=1

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DVWT_SANITIZE=ON >/dev/null
cmake --build build-san -j"$jobs"
echo "== Tests (AddressSanitizer and UndefinedBehaviorSanitizer, code without widgets)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-san && ctest --output-on-failure -j"$jobs") || status=1

exit $status
