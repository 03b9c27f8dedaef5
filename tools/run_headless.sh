#!/usr/bin/env bash
# Runs Halcyra or Quillon under a private Xvfb: once its window has painted, saves a screenshot
# beside the build (halcyra_screenshot.png, quillon_screenshot.png), prints its path and ends the
# program with Esc, as a user would. Quillon's first script is selected before the shot, so that
# its text shows.
#   tools/run_headless.sh <program> <folder>
set -u
program=$1
folder=$2
root=$(cd "$(dirname "$0")/.." && pwd)
name=$(basename "$program")
shot="$(cd "$(dirname "$program")/.." && pwd)/${name}_screenshot.png"
case "$name" in
  quillon) title="Quillon 5.0" size=(-x 0 900 -y 0 600) click=(--click 400 41) ;;
  *) title="Halcyra 5.0" size=(-x 0 1000 -y 0 700) click=() ;;
esac
rm -f "$shot"

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$fifo" >/dev/null 2>&1 &
xpid=$!
read -r -t 20 disp < "$fifo"
rm -f "$fifo"
if [ -z "${disp:-}" ]; then
  echo "run_headless: Xvfb did not start" >&2
  kill "$xpid" 2>/dev/null
  exit 1
fi
export DISPLAY=":$disp"
# Nobody is there to answer a message box: its text goes to standard error.
export BRINDLECOR_MESSAGEBOX=log

"$program" -d "$folder" "${size[@]}" &
ppid=$!
/usr/bin/python3 "$root/tools/x11_window_shot.py" "$title" "$shot" 60 "${click[@]}"
shot_rc=$?
if [ $shot_rc -ne 0 ]; then
  kill "$ppid" 2>/dev/null
fi
wait "$ppid"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
if [ $shot_rc -ne 0 ]; then
  echo "run_headless: no screenshot ($name ended with $rc)" >&2
  exit 1
fi
echo "screenshot: $shot"
exit $rc
