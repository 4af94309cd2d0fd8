#!/usr/bin/env bash
# Renders each demo view of tools/demo/views.txt from the demo data in build/demo/ with the render tool,
# into build/demo/views/NAME.png. Builds the demo data and the tool first when they are missing.
# Optional arguments: WIDTH HEIGHT (default 640 480).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
width="${1:-640}"
height="${2:-480}"
if [ ! -x "$build/app/ostravel-render" ] || [ ! -f "$build/demo/demo.map" ]; then
    BUILD_TARGETS="ostravel-render ostravel_demo_data" "$root/scripts/build.sh"
fi
mkdir -p "$build/demo/views"
while read -r name x y z ang horiz; do
    case "$name" in '' | '#'*) continue ;; esac
    "$build/app/ostravel-render" "$build/demo/demo.map" "$build/demo" "$x" "$y" "$z" "$ang" "$horiz" \
        "$width" "$height" "$build/demo/views/$name.png"
    echo "$build/demo/views/$name.png"
done <"$root/tools/demo/views.txt"
