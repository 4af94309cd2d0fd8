# Sourced by the editor's display scripts: copies the demo data into FOLDER, starts the editor there as
# run.sh does (ostravel -usecwd demo.map), presses Start in the start-up window and closes the
# pre-release box, then waits for the editor's window. Sets pid (the editor) and w (its window id), and
# defines press WINDOW KEY; exits 1 with "no editor window" when none appears.
#   . editor_start.sh BUILD-DIR FOLDER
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
