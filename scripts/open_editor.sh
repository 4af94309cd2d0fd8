#!/usr/bin/env bash
# Opens the editor on a built tree (run.sh calls it after building): ostravel -usecwd MAP, run in
# BUILD-DIR/demo/ with the demo's art, where the editor writes backup.map, screenshots/, its settings and
# its log.
#   scripts/open_editor.sh BUILD-DIR            the demo map
#   scripts/open_editor.sh BUILD-DIR MAP [ARGS] the map file MAP, its path made absolute from the calling
#                                               folder, so Save and Save as write beside MAP; a MAP that
#                                               does not exist starts a new map of that name
set -euo pipefail
build="$(realpath -- "$1")"
shift
map="demo.map"
if [ $# -gt 0 ]; then
    map="$(realpath -m -- "$1")"
    if [ ! -e "$map" ]; then
        echo "run.sh: $1 does not exist; the editor starts a new map of that name ($map)" >&2
        base="$(basename -- "$1")"
        if [ -f "$build/demo/$base" ]; then
            echo "run.sh: maps saved from the demo are in $build/demo/" >&2
        fi
    fi
    shift
fi
if [ ! -f "$build/demo/demo.map" ]; then
    echo "run.sh: the build wrote no demo data into $build/demo/" >&2
    exit 1
fi
cd "$build/demo"
exec "$build/app/ostravel" -usecwd "$map" "$@"
