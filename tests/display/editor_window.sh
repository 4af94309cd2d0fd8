#!/bin/bash
# Opens the editor on a copy of the demo data as run.sh does (ostravel -usecwd demo.map), presses Start
# in the start-up window and closes the pre-release box, captures the editor's window, then quits with
# Esc and Y. Writes window.png and editor.txt into FOLDER and prints the window's id, width, height and
# the editor's exit status.
#   editor_window.sh BUILD-DIR FOLDER
set -u
build=$1
folder=$2
cp "$build/demo/demo.map" "$build/demo/palette.dat" "$build/demo/tiles000.art" "$folder/"
cd "$folder"
timeout -s KILL 90 "$build/app/ostravel" -usecwd demo.map >editor.txt 2>&1 &
pid=$!
find_window() { timeout 30 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1; }
press() { xdotool windowactivate --sync "$1" >/dev/null 2>&1; xdotool key --window "$1" "$2"; }
w=$(find_window '^Ostravel$')
[ -n "$w" ] && press "$w" alt+s
w=$(find_window '^Pre-Release Software Warning$')
[ -n "$w" ] && press "$w" Return
# The editor's window by its title (SDL's window names are not found by xdotool's name search here).
w=""
for _ in $(seq 300); do
    w=$(xwininfo -root -tree | awk '/"Ostravel - demo.map"/ {print $1; exit}')
    [ -n "$w" ] && break
    sleep 0.1
done
if [ -z "$w" ]; then
    kill -9 $pid
    echo "no editor window"
    exit 1
fi
# A few frames for the view to settle (the camera starts at the walking height and holds still).
sleep 2
import -window "$w" window.png
WIDTH=$(xwininfo -id "$w" | awk '/Width:/ {print $2}')
HEIGHT=$(xwininfo -id "$w" | awk '/Height:/ {print $2}')
press "$w" Escape
sleep 1
press "$w" y
wait $pid
echo "$w $WIDTH $HEIGHT $?"
