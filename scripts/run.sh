#!/usr/bin/env bash
# Builds the program on a fresh Debian 12 machine (installing the packages it needs): the program
# and what it loads or runs from its folder, no test or benchmark (scripts/test.sh builds those).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target VelmorWebTracker

# Starts the program. Capturing packets needs the right to open packet sockets: only the small
# capture helper is granted cap_net_raw; the program, which loads Qt and its plugins, holds none
# (any capability left on it from an older run is removed). The helper hands outgoing requests of
# every user of the machine to whoever runs it, so only its owner, the user who built and runs the
# program, may run it (mode 0700, set before setcap: a change of owner or mode would not keep it).
exe="$PWD/build/bin/VelmorWebTracker"
helper="$PWD/build/bin/vwt-capture-helper"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO setcap -r "$exe" 2>/dev/null || true
chmod 0700 "$helper"
echo "Granting the capture helper $helper the capture right cap_net_raw (setcap)"
if ! $SUDO setcap cap_net_raw+ep "$helper"; then
  echo "setcap failed: the program runs, but cannot capture unless started as root" >&2
fi

children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # No display: a virtual one (Xvfb) on a free display number, with a tray host (trayer).
  source scripts/virtual-display.sh
  start_virtual_display 1280x1024
  echo "No DISPLAY: started the virtual display Xvfb on $DISPLAY with the tray host trayer"
  trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
  children+=($!)
  sleep 1
fi

echo "Starting $exe on display $DISPLAY"
"$exe" "$@"
