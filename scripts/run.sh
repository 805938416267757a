#!/usr/bin/env bash
# Builds the program on a fresh Debian 12 machine (installing the packages it needs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

# Starts the program. Capturing packets needs the right to open packet sockets: the executable
# is granted cap_net_raw and cap_net_admin (as a packet analyser's capture helper usually is).
exe="$PWD/build/bin/VelmorWebTracker"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Granting $exe the capture rights cap_net_raw,cap_net_admin (setcap)"
if ! $SUDO setcap cap_net_raw,cap_net_admin+eip "$exe"; then
  echo "setcap failed: the program runs, but cannot capture unless started as root" >&2
fi

children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # No display: a virtual one (Xvfb) on a free display number, with a tray host (trayer).
  disp=""
  for n in $(seq 99 199); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then disp=":$n"; break; fi
  done
  if [ -z "$disp" ]; then echo "No free display number for Xvfb" >&2; exit 1; fi
  echo "No DISPLAY: starting the virtual display Xvfb on $disp with the tray host trayer"
  Xvfb "$disp" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  children+=($!)
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${disp#:}" ] && break
    sleep 0.1
  done
  export DISPLAY="$disp"
  trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
  children+=($!)
  sleep 1
fi

echo "Starting $exe on display $DISPLAY"
"$exe" "$@"
