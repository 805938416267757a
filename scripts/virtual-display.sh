# shellcheck shell=bash
# Sourced by the scripts that start the program without a display.
#
# start_virtual_display FIRST SIZE: starts the virtual display Xvfb on the first free display
# number from FIRST on, with a screen of SIZE (WIDTHxHEIGHT) at 24 bits, waits for its socket,
# exports DISPLAY and appends the server's process id to the caller's array `children`.
start_virtual_display() {
  local first="$1" size="$2" disp="" n
  for n in $(seq "$first" 199); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then disp=":$n"; break; fi
  done
  if [ -z "$disp" ]; then echo "No free display number for Xvfb" >&2; return 1; fi
  Xvfb "$disp" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  children+=("$!")
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${disp#:}" ] && break
    sleep 0.1
  done
  export DISPLAY="$disp"
}
