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
cp "$build/demo/demo.map" "$build/demo/palette.dat" "$build/demo/tiles000.art" "$folder/tree/demo/"
cp "$build/demo/demo.map" "$folder/maps/mine.map"
cd "$folder"
timeout -s KILL 120 "$source_dir/scripts/open_editor.sh" "$folder/tree" maps/mine.map >editor.txt 2>&1 &
pid=$!
find_window() { timeout 30 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1; }
press() { xdotool windowactivate --sync "$1" >/dev/null 2>&1; xdotool key --window "$1" "$2"; }
w=$(find_window '^Ostravel$')
[ -n "$w" ] && press "$w" alt+s
w=$(find_window '^Pre-Release Software Warning$')
[ -n "$w" ] && press "$w" Return
w=""
for _ in $(seq 600); do
    w=$(xwininfo -root -tree | awk '/"Ostravel - .*mine.map"/ {print $1; exit}')
    [ -n "$w" ] && break
    sleep 0.1
done
if [ -z "$w" ]; then
    kill -9 $pid
    echo "no editor window"
    exit 1
fi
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
