#!/bin/bash
# Opens the editor on a copy of the demo data as run.sh does (ostravel -usecwd demo.map), presses Start
# in the start-up window and closes the pre-release box, captures the editor's window, then quits with
# Esc and Y. Writes window.png and editor.txt into FOLDER and prints the window's id, width, height and
# the editor's exit status.
#   editor_window.sh BUILD-DIR FOLDER
set -u
. "$(dirname "$0")/editor_start.sh" "$1" "$2"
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
