#!/usr/bin/env bash
# Idle cost of the whole program: the built program runs with its window shown on a private
# Xvfb, with a temporary HOME, in a private network namespace whose two adapters (a veth adapter
# and the loopback adapter) it captures on, and nothing happens for the measured time. Prints the
# wake-ups a second (context switches of all its threads, from /proc/PID/task/*/status) and the
# CPU it used as a share of one core (from /proc/PID/task/*/schedstat), in total and per thread,
# and the memory resident at the end of the idle time (VmRSS of the program and of the capture
# helpers it started, from /proc/PID/status). Needs root (namespaces, capture).
#
#   sudo bash bench/capture/idle_cost.sh [--helper] [SECONDS]     (default 60)
#
# --helper: the program runs as an ordinary user (uid 4242, no account needed) from a copy of the
# binaries whose capture helper holds cap_net_raw, so it captures through the helper as it does
# without root. The binaries are looked for in $VWT_BIN (default build/bin).
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${VWT_BIN:-build/bin}
helper=0
if [ "${1:-}" = --helper ]; then helper=1; shift; fi
seconds=${1:-60}
exe="$bin/VelmorWebTracker"
[ -x "$exe" ] || { echo "build the program first ($exe)" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "needs root (network namespaces, capture)" >&2; exit 2; }

ns="vwt-cap-$$-idle"
peer="vwt-srv-$$-idle"
home=$(mktemp -d /tmp/vwt-idle-XXXXXX)
copy=""
xvfb_pid=""
prog_pid=""
cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null && wait "$prog_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -rf "$home"
  [ -z "$copy" ] || rm -rf "$copy"
}
trap cleanup EXIT

ip netns add "$ns"
ip netns add "$peer"
ip -n "$ns" link add vwtidle0 type veth peer name vwtidle1 netns "$peer"
ip -n "$ns" addr add 10.77.0.1/24 dev vwtidle0
ip -n "$peer" addr add 10.77.0.2/24 dev vwtidle1
ip -n "$peer" link set vwtidle1 up
ip -n "$ns" link set vwtidle0 up
ip -n "$ns" link set lo up

# A private X server; it writes its display number to the pipe once it listens.
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null &
          echo "pid $!")
read -r _ xvfb_pid <&3
read -r display <&3
export DISPLAY=":$display"

mkdir -m 700 "$home/run"
as_user=()
if [ "$helper" = 1 ]; then
  # The copy lies beside the sources, not under /tmp, where file capabilities may be ignored.
  copy=$(mktemp -d "$PWD/.vwt-idle-bin-XXXXXX")
  for f in VelmorWebTracker vwt-driverquery libvwt-wpcap.so vwt-capture-helper libVwtMouse.so; do
    [ ! -e "$bin/$f" ] || cp "$bin/$f" "$copy/"
  done
  chmod 755 "$copy"
  setcap cap_net_raw+ep "$copy/vwt-capture-helper"
  chown -R 4242:4242 "$home"
  exe="$copy/VelmorWebTracker"
  as_user=(setpriv --reuid=4242 --regid=4242 --clear-groups --inh-caps=-all)
fi
ip netns exec "$ns" "${as_user[@]}" env -i PATH="$PATH" HOME="$home" DISPLAY="$DISPLAY" \
    XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb "$exe" &
prog_pid=$!

# The packet sockets of the capture: the program's own, or its helpers'.
helpers() {
  for p in /proc/[0-9]*; do
    [ "$(awk '/^PPid:/ { print $2 }' "$p/status" 2>/dev/null)" = "$prog_pid" ] &&
      [[ "$(readlink "$p/exe" 2>/dev/null)" == */vwt-capture-helper ]] && basename "$p"
  done
  true
}
packet_sockets() { echo $(($(wc -l <"/proc/$prog_pid/net/packet") - 1)); }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
captured_on_both() {
  if [ "$helper" = 1 ]; then [ "$(helpers | wc -l)" -ge 2 ]; else [ "$(packet_sockets)" -ge 2 ]; fi
}

# Wait for the shown main window and for the capture on both adapters.
for _ in $(seq 1 300); do
  if xdotool search --onlyvisible --pid "$prog_pid" >/dev/null 2>&1 && captured_on_both; then
    break
  fi
  sleep 0.1
done
xdotool search --onlyvisible --pid "$prog_pid" >/dev/null || { echo "no window shown" >&2; exit 1; }
captured_on_both || { echo "not capturing on both adapters" >&2; exit 1; }
sleep 3  # let start-up work end before measuring

# Per thread: "tid switches cpu_ns"
snapshot() {
  for t in /proc/"$prog_pid"/task/*; do
    sw=$(awk '/ctxt_switches/ { n += $2 } END { print n }' "$t/status")
    ns_run=$(awk '{ print $1 }' "$t/schedstat")
    echo "$(basename "$t") $sw $ns_run"
  done
}
before=$(snapshot)
sleep "$seconds"
after=$(snapshot)
kill -0 "$prog_pid" || { echo "the program ended" >&2; exit 1; }

via=$([ "$helper" = 1 ] && echo "through the capture helper" || echo "in the program's process")
echo "program pid $prog_pid, window shown on $DISPLAY, capturing on vwtidle0 and lo $via," \
     "idle for $seconds s"
echo "packet sockets of the program: $(packet_sockets)"
join <(echo "$before" | sort) <(echo "$after" | sort) | awk -v s="$seconds" '
  { sw = $4 - $2; cpu = ($5 - $3) / 1e9; tsw += sw; tcpu += cpu
    printf "thread %-8s wakeups/s %7.2f  cpu %% of one core %.4f\n", $1, sw / s, cpu / s * 100 }
  END { printf "total wakeups_per_s %.2f\n", tsw / s
        printf "total cpu_percent_of_one_core %.4f\n", tcpu / s * 100 }'
helper_pids=$(helpers)
helpers_kb=0
for h in $helper_pids; do helpers_kb=$((helpers_kb + $(rss_kb "$h"))); done
echo "capture helpers: $(echo "$helper_pids" | grep -c . || true)"
awk -v p="$(rss_kb "$prog_pid")" -v h="$helpers_kb" 'BEGIN {
  printf "rss_MB program %.1f  helpers %.1f  total_rss_MB %.1f\n", p / 1024, h / 1024, (p + h) / 1024 }'
