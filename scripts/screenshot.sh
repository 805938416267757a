#!/usr/bin/env bash
# Makes the README's picture of the main window from the running program in a sample session
# (scripts/sample-session.sh), with ImageMagick's import. Run by hand after the look changes.
#
#   bash scripts/screenshot.sh [output.png]      (default docs/main-window.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/main-window.png}"
if ! command -v import >/dev/null; then
  echo "ImageMagick's import is missing: apt-get install imagemagick" >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"
bash scripts/sample-session.sh sh -c 'import -window "$VWT_WINDOW" -frame "$0"' "$out"
echo "Wrote $out"
