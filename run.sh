#!/usr/bin/env bash
# Installs what is missing, builds (the program, the render tool and the demo data in build/demo/), and
# starts ostravel. scripts/render_demo.sh draws the demo views from the demo data.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
if [ ! -f "$root/build/demo/demo.map" ]; then
    echo "run.sh: the build wrote no demo data into build/demo/" >&2
    exit 1
fi
exec "$root/build/app/ostravel" "$@"
