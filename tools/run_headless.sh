#!/usr/bin/env bash
# Runs Halcyra under a private Xvfb: once its window has painted, saves a screenshot beside the
# build, prints its path and ends the program with Esc, as a user would.
#   tools/run_headless.sh <halcyra program> <folder>
set -u
program=$1
folder=$2
root=$(cd "$(dirname "$0")/.." && pwd)
shot="$(cd "$(dirname "$program")/.." && pwd)/halcyra_screenshot.png"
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

"$program" -d "$folder" -x 0 1000 -y 0 700 &
ppid=$!
/usr/bin/python3 "$root/tools/x11_window_shot.py" "Halcyra 5.0" "$shot" 60
shot_rc=$?
if [ $shot_rc -ne 0 ]; then
  kill "$ppid" 2>/dev/null
fi
wait "$ppid"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
if [ $shot_rc -ne 0 ]; then
  echo "run_headless: no screenshot (Halcyra ended with $rc)" >&2
  exit 1
fi
echo "screenshot: $shot"
exit $rc
