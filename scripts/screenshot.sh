#!/usr/bin/env bash
# Makes the README's picture of the main window (docs/main-window.png) from the running program:
# a catalogue of a few groups and sites, visited at times relative to now, in a temporary HOME,
# the program on a private virtual display (Xvfb) with a window manager (openbox) and a tray host
# (trayer), and a picture of its window taken with ImageMagick's import.
#
#   bash scripts/screenshot.sh [output.png]
#
# Run by hand after the look changes; it needs a built program (bash scripts/run.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/main-window.png}"
exe="$PWD/build/bin/VelmorWebTracker"

for tool in Xvfb openbox trayer xdotool import python3; do
  if ! command -v "$tool" >/dev/null; then
    case "$tool" in
      import) echo "ImageMagick's import is missing: apt-get install imagemagick" >&2 ;;
      *) echo "$tool is missing: run bash scripts/install-deps.sh" >&2 ;;
    esac
    exit 1
  fi
done
if [ ! -x "$exe" ]; then
  echo "$exe is not built: run bash scripts/run.sh (or cmake --build build) first" >&2
  exit 1
fi

home="$(mktemp -d)"
children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

# The catalogue and the window's place; the first-start hint stays closed.
mkdir -p "$home/.local/share/VelmorTracker" "$home/.config/VelmorTracker"
python3 - "$home" <<'EOF'
import datetime, struct, sys

home = sys.argv[1]
now = datetime.datetime.now()

def stamp(minutes_ago):
    """A visit minutes_ago minutes before now as the 32 hex digits of its SYSTEMTIME."""
    if minutes_ago is None:
        return "0" * 32
    t = now - datetime.timedelta(minutes=minutes_ago)
    words = (t.year, t.month, (t.weekday() + 1) % 7, t.day, t.hour, t.minute, t.second,
             t.microsecond // 1000)
    return struct.pack("<8H", *words).hex().upper()

groups = [  # id, caption, minutes, fixed tag, expanded, lately node expanded
    (10000001, "Uncategorized", 1, 1, 1, 0),
    (10000002, "3 hourly", 180, 2, 1, 1),
    (10000003, "Daily", 1440, 3, 1, 1),
    (10000004, "Weekly", 10080, 4, 0, 0),
    (10000005, "Monthly", 43200, 5, 0, 0),
]
sites = [  # host, path, group, minutes since the last visit (None: never), visits
    ("news.example.com", "/world/", 10000002, 25, 14),
    ("weather.example.org", "/forecast", 10000002, 150, 9),
    ("markets.example.net", "/", 10000002, 260, 6),
    ("forum.example.net", "/latest", 10000003, 50, 31),
    ("comics.example.org", "/today.html", 10000003, 1500, 40),
    ("blog.example.com", "/", 10000003, None, 0),
    ("recipes.example.com", "/week/", 10000004, 2000, 3),
    ("mail.example.org", "/", 10000004, 12000, 8),
]

xml = ["<VelmorTrackerSettings>", "  <TimeGroups>"]
for gid, caption, minutes, tag, expanded, splitter in groups:
    xml += ["    <TimeGroup>", f"      <ID>{gid}</ID>",
            f"      <Caption><![CDATA[{caption}]]></Caption>", f"      <Minutes>{minutes}</Minutes>",
            f"      <FixedTag>{tag}</FixedTag>", "      <Enabled>1</Enabled>",
            f"      <GroupExpanded>{expanded}</GroupExpanded>",
            f"      <SplitterExpanded>{splitter}</SplitterExpanded>", "    </TimeGroup>"]
xml += ["  </TimeGroups>", "  <Sites>"]
for host, path, gid, ago, visits in sites:
    xml += ["    <Site>", f"      <Host><![CDATA[{host}]]></Host>",
            f"      <Resrc><![CDATA[{path}]]></Resrc>", f"      <BelongsToTG>{gid}</BelongsToTG>",
            "      <FilterPeriod>0</FilterPeriod>", "      <Cnt>", "        <VisCnt>0</VisCnt>",
            f"        <AccCnt>{visits}</AccCnt>", f"        <LastVis>{'0' * 32}</LastVis>",
            f"        <LastAcc>{stamp(ago)}</LastAcc>", "      </Cnt>", "    </Site>"]
xml += ["  </Sites>", "</VelmorTrackerSettings>", ""]
with open(f"{home}/.local/share/VelmorTracker/def_conf.vwt", "w") as f:
    f.write("\n".join(xml))

positions = "HKEY_CURRENT_USER\\SOFTWARE\\VelmorTracker\\VelmorTracker\\Positions"
with open(f"{home}/.config/VelmorTracker/registry.reg", "w") as f:
    f.write("REGEDIT4\n\n[%s]\n" % positions)
    for name, value in [("FirstStart", 0), ("frmW", 720), ("frmH", 640), ("frmT", 40),
                        ("frmL", 40), ("frmMon", 0), ("frmState", 0)]:
        f.write('"%s"=dword:%08x\n' % (name, value))
EOF

disp=""
for n in $(seq 120 199); do
  if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then disp=":$n"; break; fi
done
if [ -z "$disp" ]; then echo "No free display number for Xvfb" >&2; exit 1; fi
Xvfb "$disp" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
children+=($!)
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X${disp#:}" ] && break
  sleep 0.1
done
export DISPLAY="$disp"
openbox >/dev/null 2>&1 &
children+=($!)
trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
children+=($!)
sleep 1

HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_RUNTIME_DIR="$home" "$exe" >/dev/null 2>&1 &
children+=($!)
wid="$(timeout 20 xdotool search --sync --onlyvisible --name "Velmor Web Tracker" | head -n 1)"
if [ -z "$wid" ]; then echo "The main window did not appear" >&2; exit 1; fi
# A few ticks of the 1 s timer: the catalogue reaches the list and the due rule files the sites.
sleep 4
mkdir -p "$(dirname "$out")"
import -window "$wid" -frame "$out"
echo "Wrote $out"
