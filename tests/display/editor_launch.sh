# Sourced by the editor's display scripts. start_editor TITLE COMMAND...: runs COMMAND (the editor, ended
# after 480 s at the latest: the test's own time-out is 600) in the background with its output in
# editor.txt, presses Start in the start-up window and closes the pre-release box, then waits for the
# editor's window, whose title holds TITLE (an awk pattern), for as long as the editor runs: however
# slowly a loaded machine brings the window up, the wait ends with the window or with the editor's end.
# Sets pid (the command) and w (the window id); exits 1 with "no editor window" when the editor ended
# without one. press WINDOW KEY sends one key to the window.
press() { xdotool windowactivate --sync "$1" >/dev/null 2>&1; xdotool key --window "$1" "$2"; }
# The id of the shown window whose name is NAME (an anchored pattern), or nothing.
shown_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
# Waits until the window WINDOW is no longer shown, a bounded number of times.
await_hidden() {
    for _ in $(seq 20); do
        xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
        sleep 0.1
    done
}
start_editor() {
    local title=$1 box start
    shift
    timeout -s KILL 480 "$@" >editor.txt 2>&1 &
    pid=$!
    # On a busy machine the pre-release box can come up over the start-up window before Start is
    # pressed, and the start-up window takes no key while the box is up; a key can also reach a window
    # before it takes keys. So whichever is shown is answered (the box first), again while it stays,
    # until the editor's window, found by its title (SDL's window names are not found by xdotool's name
    # search here), appears.
    w=""
    while :; do
        w=$(xwininfo -root -tree | awk "/\"Ostravel - $title\"/ {print \$1; exit}")
        [ -n "$w" ] && break
        kill -0 $pid 2>/dev/null || break
        box=$(shown_window '^Pre-Release Software Warning$')
        start=$(shown_window '^Ostravel$')
        if [ -n "$box" ]; then
            press "$box" Return
            await_hidden "$box"
        elif [ -n "$start" ]; then
            press "$start" alt+s
            await_hidden "$start"
        else
            sleep 0.1
        fi
    done
    if [ -z "$w" ]; then
        wait $pid
        echo "no editor window (the editor ended with status $?)"
        exit 1
    fi
}
