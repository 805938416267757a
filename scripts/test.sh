#!/usr/bin/env bash
# Builds and runs every test on a fresh Debian 12 machine: installs the packages, configures,
# builds with warnings as errors, runs CTest; then builds everything again with ASan and UBSan
# and runs every test once more, widget tests included (Qt's offscreen platform; window tests
# start their own Xvfb). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
status=0
started=$SECONDS

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVWT_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
echo "== Tests (regular build)"
(cd build && ctest --output-on-failure -j"$jobs") || status=1

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DVWT_SANITIZE=ON -DVWT_WERROR=ON >/dev/null
cmake --build build-san -j"$jobs"
echo "== Tests (AddressSanitizer and UndefinedBehaviorSanitizer)"
# Programs the tests start inherit these, so the program itself runs under the sanitizers too.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
(cd build-san && ctest --output-on-failure -j"$jobs") || status=1

echo "== Done in $((SECONDS - started)) s"
exit $status
