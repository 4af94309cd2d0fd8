# Sourced by the editor's display scripts. start_editor TITLE COMMAND...: runs COMMAND (the editor, ended
# after 120 s at the latest) in the background with its output in editor.txt, presses Start in the
# start-up window and closes the pre-release box, then waits for the editor's window, whose title holds
# TITLE (an awk pattern). Sets pid (the command) and w (the window id); exits 1 with "no editor window"
# when none appears. press WINDOW KEY sends one key to the window.
find_window() { timeout 30 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1; }
press() { xdotool windowactivate --sync "$1" >/dev/null 2>&1; xdotool key --window "$1" "$2"; }
start_editor() {
    local title=$1
    shift
    timeout -s KILL 120 "$@" >editor.txt 2>&1 &
    pid=$!
    w=$(find_window '^Ostravel$')
    [ -n "$w" ] && press "$w" alt+s
    w=$(find_window '^Pre-Release Software Warning$')
    [ -n "$w" ] && press "$w" Return
    # The editor's window by its title (SDL's window names are not found by xdotool's name search here).
    w=""
    for _ in $(seq 600); do
        w=$(xwininfo -root -tree | awk "/\"Ostravel - $title\"/ {print \$1; exit}")
        [ -n "$w" ] && break
        sleep 0.1
    done
    if [ -z "$w" ]; then
        kill -9 $pid
        echo "no editor window"
        exit 1
    fi
}
