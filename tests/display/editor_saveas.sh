#!/bin/bash
# Opens the editor as ./run.sh MAP does (scripts/open_editor.sh, from FOLDER, on FOLDER/maps/mine.map, a
# copy of the demo map) on a build tree made of BUILD-DIR's program and a copy of its demo data, presses
# Start and closes the pre-release box, then in one go: keypad Enter (2D), Esc (file menu), a (save as),
# n e w and Enter. Waits for the saved file (FOLDER/maps/minenew.map) and prints "saved" or "not saved",
# then ends the editor. Every key is sent at once: the editor sees each key's press, in order, whatever
# the machine's speed, so nothing here waits on the clock but the bounded waits for state.
#   editor_saveas.sh SOURCE-DIR BUILD-DIR FOLDER
set -u
source_dir=$1
build=$2
folder=$3
mkdir -p "$folder/tree/demo" "$folder/maps"
ln -s "$build/app" "$folder/tree/app"
cp "$build/demo/demo.map" "$build/demo/palette.dat" "$build/demo/tiles000.art" "$build/demo/KR.GRP" "$folder/tree/demo/"
cp "$build/demo/demo.map" "$folder/maps/mine.map"
. "$(dirname "${BASH_SOURCE[0]}")/editor_launch.sh"
cd "$folder"
start_editor ".*mine.map" "$source_dir/scripts/open_editor.sh" "$folder/tree" maps/mine.map
xdotool windowactivate --sync "$w" >/dev/null 2>&1
xdotool key --window "$w" KP_Enter Escape a n e w Return
result="not saved"
for _ in $(seq 600); do
    if [ -s maps/minenew.map ]; then
        result="saved"
        break
    fi
    sleep 0.1
done
kill -9 $pid 2>/dev/null
pkill -9 -P $pid 2>/dev/null
echo "$result"
