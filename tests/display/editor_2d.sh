#!/bin/bash
# Opens the editor on a copy of the demo data as run.sh does, presses Start and closes the pre-release
# box, enters the 2D mode (keypad Enter), turns the grid to the next size (g), captures the window and
# takes two screenshots (F12 twice), then goes back to 3D and quits with Esc and Y. Writes window.png,
# editor.txt and screenshots/ into FOLDER and prints the window's id, width, height and the exit status.
#   editor_2d.sh BUILD-DIR FOLDER
set -u
. "$(dirname "$0")/editor_start.sh" "$1" "$2"
sleep 1
press "$w" KP_Enter
sleep 1
press "$w" g
# Past the welcome lines (6 seconds of timer ticks), so the status line shows the position and counts.
sleep 6
import -window "$w" window.png
# Each screenshot is awaited (its log line), so the second is taken after the first on any machine.
shot() {
    press "$w" F12
    for _ in $(seq 300); do
        grep -q "Saved screenshot to screenshots/$1" editor.txt && return
        sleep 0.1
    done
}
shot capt0000.png
shot capt0001.png
WIDTH=$(xwininfo -id "$w" | awk '/Width:/ {print $2}')
HEIGHT=$(xwininfo -id "$w" | awk '/Height:/ {print $2}')
press "$w" KP_Enter
sleep 2
press "$w" Escape
sleep 1
press "$w" y
# On a loaded machine the switch back to 3D may come after the Escape, which the 2D mode takes for its
# file menu: quit from there instead ((Q)uit, yes, and no to saving).
for _ in $(seq 20); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.5
done
if kill -0 $pid 2>/dev/null; then
    press "$w" q
    sleep 1
    press "$w" y
    sleep 1
    press "$w" n
fi
wait $pid
echo "$w $WIDTH $HEIGHT $?"
