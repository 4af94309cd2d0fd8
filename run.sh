#!/usr/bin/env bash
# Installs what is missing, builds what it runs (the program and the demo data in build/demo/; ./test.sh
# builds everything), and opens the editor in a window on the demo map: ostravel -usecwd demo.map, run in
# build/demo/, where the editor also writes backup.map, screenshots/, its settings and its log.
#   ./run.sh         the demo map (Save and Save as write into build/demo/)
#   ./run.sh MAP     the map file MAP instead (its path made absolute, so Save and Save as write beside
#                    MAP), still with the demo's art; a MAP that does not exist starts a new map of that
#                    name
# Further arguments go to the editor. scripts/render_demo.sh draws the demo views from the demo data.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/setup.sh"
BUILD_TARGETS="ostravel ostravel_demo_data" BUILD_DIR="$root/build" "$root/scripts/build.sh"
exec "$root/scripts/open_editor.sh" "$root/build" "$@"
