#!/usr/bin/env bash
# Installs what is missing, builds (the program, the render tool and the demo data in build/demo/), and
# opens the editor in a window on the demo map: ostravel -usecwd demo.map, run in build/demo/.
#   ./run.sh         the demo map
#   ./run.sh MAP     the map file MAP instead (its path made absolute), still with the demo's art
# scripts/render_demo.sh draws the demo views from the demo data.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
map="demo.map"
if [ $# -gt 0 ]; then
    map="$(realpath -m -- "$1")"
    shift
fi
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
if [ ! -f "$root/build/demo/demo.map" ]; then
    echo "run.sh: the build wrote no demo data into build/demo/" >&2
    exit 1
fi
cd "$root/build/demo"
exec "$root/build/app/ostravel" -usecwd "$map" "$@"
