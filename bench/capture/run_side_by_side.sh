#!/usr/bin/env bash
# Side by side on one capture file: the program's packet callback (vwt-bench-decode), httpry and
# tshark. Prints each one's throughput over the whole file (wall clock of one run, reading the
# file included), the ratios, the callback's own throughput, and a cross-check of the requests
# found against httpry's.
#
#   bash bench/capture/run_side_by_side.sh [CAPTURE-FILE]
#
# Without a file a sample is written (vwt-bench-decode --make). The binaries are looked for in
# $VWT_BIN (default build/bin). httpry and tshark come from Debian:
#   VWT_BENCH_PEERS=1 bash scripts/install-deps.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${VWT_BIN:-build/bin}
decode="$bin/vwt-bench-decode"
file=${1:-${TMPDIR:-/tmp}/vwt-bench-sample.pcap}

[ -x "$decode" ] || { echo "build vwt-bench-decode first ($decode)" >&2; exit 2; }
for tool in httpry tshark; do
  command -v "$tool" >/dev/null || {
    echo "$tool missing: VWT_BENCH_PEERS=1 bash scripts/install-deps.sh" >&2
    exit 2
  }
done
[ -f "$file" ] || "$decode" --make "$file" 200000

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# seconds of wall clock for one run of the command, its standard output kept in $work/$1.out
timed() {
  local name=$1; shift
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/$name.out" 2>"$work/$name.err"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# A first read of each tool puts the file in the page cache for all three.
cat "$file" >/dev/null

t_vwt=$(timed vwt "$decode" --print "$file")
t_httpry=$(timed httpry httpry -r "$file")
t_tshark=$(timed tshark tshark -r "$file" -Y http.request)
"$decode" "$file" >"$work/callback.out"

frames=$(awk '$1 == "frames" { print $2 }' "$work/vwt.err")
callback_fps=$(awk '$1 == "frames_per_second" { print $2 }' "$work/callback.out")
n_vwt=$(wc -l <"$work/vwt.out")
n_httpry=$(awk -F'\t' '$4 == ">" { n++ } END { print n + 0 }' "$work/httpry.out")
n_tshark=$(wc -l <"$work/tshark.out")

awk -v f="$frames" -v tv="$t_vwt" -v th="$t_httpry" -v tt="$t_tshark" -v cb="$callback_fps" \
    -v nv="$n_vwt" -v nh="$n_httpry" -v nt="$n_tshark" -v file="$file" 'BEGIN {
  printf "capture file            %s (%d frames)\n", file, f
  printf "%-22s %10s %14s %10s\n", "", "seconds", "frames/s", "requests"
  printf "%-22s %10.3f %14.0f %10d\n", "vwt-bench-decode", tv, f / tv, nv
  printf "%-22s %10.3f %14.0f %10d\n", "httpry -r", th, f / th, nh
  printf "%-22s %10.3f %14.0f %10d\n", "tshark -Y http.request", tt, f / tt, nt
  printf "ratio vwt / httpry      %.1f\n", th / tv
  printf "ratio vwt / tshark      %.1f\n", tt / tv
  printf "callback alone          %.0f frames/s (frames in memory, repeated passes)\n", cb
}'

# Cross-check: httpry's IPv4 GET requests, without the targets the program leaves out on
# purpose (twelve extensions), against the program's own list, in order.
awk -F'\t' '$4 == ">" && $5 == "GET" && $2 !~ /:/ { print $6 "\t" $7 }' "$work/httpry.out" |
  grep -Ev '\.(jpg|png|gif|js|dat|exe|zip|jpeg|rar|ico|xml|css)$' >"$work/httpry.requests" || true
cut -f1,2 "$work/vwt.out" >"$work/vwt.requests"
if cmp -s "$work/httpry.requests" "$work/vwt.requests"; then
  echo "cross-check             the program's $(wc -l <"$work/vwt.requests") requests equal httpry's IPv4 GET requests (excluded extensions left out)"
else
  echo "cross-check             DIFFERENT from httpry's IPv4 GET requests:"
  diff "$work/httpry.requests" "$work/vwt.requests" | head -20
fi
