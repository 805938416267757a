#!/usr/bin/env bash
# The program's CPU use while idle with the site list shown (the 1 s timer refreshes and repaints
# it): user + system time from /proc/PID/stat over a period, as a share of one core. Runs the
# program in a sample session (scripts/sample-session.sh) on a private virtual display.
#
#   bash bench/panel/idle_cpu.sh [seconds]            (default 60)
#   VWT_EXTRA_SITES=1000 bash bench/panel/idle_cpu.sh   (a larger catalogue)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-60}"
# shellcheck disable=SC2016  # expanded by the shell that runs it beside the program
measure='
  ticks() { awk "{ print \$14 + \$15 }" "/proc/$VWT_PID/stat"; }
  hz=$(getconf CLK_TCK)
  before=$(ticks)
  sleep "$0"
  after=$(ticks)
  awk -v t=$((after - before)) -v hz="$hz" -v s="$0" \
    "BEGIN { printf \"idle CPU over %d s: %.2f s of CPU time, %.3f %% of one core\\n\", s, t / hz, 100 * t / hz / s }"
'
bash scripts/sample-session.sh sh -c "$measure" "$seconds"
