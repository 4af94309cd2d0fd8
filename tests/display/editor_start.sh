# Sourced by the editor's display scripts: copies the demo data into FOLDER and starts the editor there as
# run.sh does (ostravel -usecwd demo.map) through start_editor (editor_launch.sh). Sets pid (the editor)
# and w (its window id), and defines press WINDOW KEY; exits 1 with "no editor window" when none appears.
#   . editor_start.sh BUILD-DIR FOLDER
build=$1
folder=$2
. "$(dirname "${BASH_SOURCE[0]}")/editor_launch.sh"
cp "$build/demo/demo.map" "$build/demo/palette.dat" "$build/demo/tiles000.art" "$build/demo/KR.GRP" "$folder/"
cd "$folder"
start_editor "demo.map" "$build/app/ostravel" -usecwd demo.map
