# shellcheck shell=bash
# Sourced by the scripts that start the program without a display.
#
# start_virtual_display SIZE: starts the virtual display Xvfb with a screen of SIZE
# (WIDTHxHEIGHT) at 24 bits on a display number the server itself finds free (so that two runs
# at once, or a test's own server, never end up on one display), waits until it listens, exports
# DISPLAY and appends the server's process id to the caller's array `children`.
start_virtual_display() {
  local size="$1" fifo n=""
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  children+=("$!")
  # The server writes its display number once it listens; it closes the pipe if it fails.
  read -r -t 20 n <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$n" ]; then echo "The virtual display Xvfb did not start" >&2; return 1; fi
  export DISPLAY=":$n"
}
