#!/usr/bin/env bash
# Runs a command beside the program in a sample session: a catalogue of a few groups and sites,
# visited at times relative to now, in a temporary HOME; the program on a private virtual display
# (Xvfb) with a window manager (openbox) and a tray host (trayer). The command runs once the main
# window is up and the first ticks have filed the sites; then the session ends.
#
#   bash scripts/sample-session.sh COMMAND [ARGUMENTS...]
#
# The command sees DISPLAY, VWT_PID (the program's process id) and VWT_WINDOW (the X id of its
# main window). VWT_EXTRA_SITES=n adds n more sites, spread over the groups. Used by
# scripts/screenshot.sh and bench/panel/idle_cpu.sh; it needs a built program (bash scripts/run.sh
# builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
exe="$PWD/build/bin/VelmorWebTracker"
if [ $# -eq 0 ]; then echo "usage: $0 COMMAND [ARGUMENTS...]" >&2; exit 2; fi

for tool in Xvfb openbox trayer xdotool python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: run bash scripts/install-deps.sh" >&2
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
  # The program first, the display last.
  for ((i = ${#children[@]} - 1; i >= 0; i--)); do kill "${children[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

# The catalogue and the window's place; the first-start hint stays closed.
mkdir -p "$home/.local/share/VelmorTracker" "$home/.config/VelmorTracker"
python3 - "$home" "${VWT_EXTRA_SITES:-0}" <<'EOF'
import datetime, struct, sys

home = sys.argv[1]
extra = int(sys.argv[2])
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
    ("video.example.com", "/", 10000002, 2, 22),
    ("news.example.com", "/world/", 10000002, 25, 14),
    ("weather.example.org", "/forecast", 10000002, 150, 9),
    ("markets.example.net", "/", 10000002, 260, 6),
    ("forum.example.net", "/latest", 10000003, 50, 31),
    ("comics.example.org", "/today.html", 10000003, 1500, 40),
    ("blog.example.com", "/", 10000003, None, 0),
    ("recipes.example.com", "/week/", 10000004, 2000, 3),
    ("mail.example.org", "/", 10000004, 12000, 8),
]
for i in range(extra):  # every other one visited within the last day
    sites.append((f"site{i}.example.org", "/", groups[i % len(groups)][0],
                  (i * 7919) % 1440 if i % 2 else None, i % 5))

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

source scripts/virtual-display.sh
start_virtual_display 1024x768
openbox >/dev/null 2>&1 &
children+=($!)
trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
children+=($!)
sleep 1

HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_RUNTIME_DIR="$home" "$exe" >/dev/null 2>&1 &
VWT_PID=$!
children+=("$VWT_PID")
VWT_WINDOW="$(timeout 20 xdotool search --sync --onlyvisible --name "Velmor Web Tracker" | head -n 1)"
if [ -z "$VWT_WINDOW" ]; then echo "The main window did not appear" >&2; exit 1; fi
# A few ticks of the 1 s timer: the catalogue reaches the list and the due rule files the sites.
sleep 4
export VWT_PID VWT_WINDOW
"$@"
