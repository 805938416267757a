#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent and non-interactive; runs as root, or through sudo otherwise.
set -euo pipefail

packages=(
  # compiler, CMake and the pkg-config lookups of the build files
  build-essential cmake pkg-config
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # Qt 6 widgets and moc (qt6-base-dev brings the OpenGL headers its CMake files ask for)
  qt6-base-dev qt6-base-dev-tools
  # the capture library's header
  libpcap-dev
  # X11 through xcb (platform layer, test windows); a session manager for tests (libSM, libICE)
  libxcb1-dev libxcb-res0-dev libsm-dev libice-dev
  # the mouse-hook library: X Input 2 raw events through xcb
  libxcb-xinput-dev
  # window tests: a private X server and a window manager; scripts/run.sh: a tray host
  xvfb openbox trayer
  # the end-to-end tests drive the program with the mouse and the keyboard
  xdotool
  # network namespaces of the capture tests (ip); scripts/run.sh grants capture rights (setcap)
  iproute2 libcap2-bin
  # an options folder mounted read-only in a private mount namespace (unshare, mount)
  util-linux mount
  # a font for the offscreen widget tests
  fonts-dejavu-core
  # the desktop's launchers of autostart entries, as the tests run them: GLib's (gio launch) and
  # systemd's autostart generator (the systemd package; on a Debian desktop it is there already)
  libglib2.0-bin systemd
  # xdg-open: the browser opener's last way, and the mail link's
  xdg-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Side-by-side peers for the capture benchmark; not needed by the tests.
if [ "${VWT_BENCH_PEERS:-0}" = "1" ]; then
  export DEBIAN_FRONTEND=noninteractive
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
  $SUDO apt-get install -y -qq --no-install-recommends httpry tshark
fi
