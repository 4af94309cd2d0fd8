#!/bin/bash
# Opens the editor on a copy of the demo data as run.sh does, presses Start and closes the pre-release
# box, enters the 2D mode (keypad Enter), turns the grid to the next size (g), captures the window and
# takes two screenshots (F12 twice), then goes back to 3D and quits with Esc and Y. Writes window.png,
# editor.txt and screenshots/ into FOLDER and prints the window's id, width, height and the exit status.
#   editor_2d.sh BUILD-DIR FOLDER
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
sleep 1
press "$w" KP_Enter
sleep 1
press "$w" g
# Past the welcome lines (6 seconds of timer ticks), so the status line shows the position and counts.
sleep 6
import -window "$w" window.png
press "$w" F12
sleep 0.5
press "$w" F12
sleep 0.5
WIDTH=$(xwininfo -id "$w" | awk '/Width:/ {print $2}')
HEIGHT=$(xwininfo -id "$w" | awk '/Height:/ {print $2}')
press "$w" KP_Enter
sleep 1
press "$w" Escape
sleep 1
press "$w" y
wait $pid
echo "$w $WIDTH $HEIGHT $?"
