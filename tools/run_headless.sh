#!/usr/bin/env bash
# Runs Halcyra or Quillon under a private Xvfb: once its window has painted, saves a screenshot
# beside the build (halcyra_screenshot.png, quillon_screenshot.png), prints its path and ends the
# program with Esc, as a user would. Before the shot Halcyra's first list row is clicked, so that
# its thumbnail shows, and Quillon's first script that is not hidden, so that its text shows.
#   tools/run_headless.sh <program> <folder>
set -u
program=$1
folder=$2
root=$(cd "$(dirname "$0")/.." && pwd)
name=$(basename "$program")
shot="$(cd "$(dirname "$program")/.." && pwd)/${name}_screenshot.png"

# The list row (1 the first script) of the folder's first script that Quillon does not hide, as
# Quillon lists them: the files matching *.scp in any case, by their upper-cased names, then
# bytewise; a name starting with "." and a FIFO, socket or device are hidden. Nothing when every
# script is hidden.
first_shown_script() {
  /usr/bin/python3 - "$1" <<'EOF'
import os, stat, sys
folder = os.fsencode(sys.argv[1])
names = []
for name in os.listdir(folder):
    if not name.lower().endswith(b".scp") or len(name) >= 260:
        continue
    try:
        mode = os.stat(os.path.join(folder, name)).st_mode
    except OSError:
        mode = stat.S_IFREG  # a broken link is listed as a file
    if not stat.S_ISDIR(mode):
        names.append((name, name.startswith(b".") or not stat.S_ISREG(mode)))
names.sort(key=lambda entry: (entry[0].upper(), entry[0]))
for row, (name, hidden) in enumerate(names, 1):
    if not hidden:
        print(row)
        break
EOF
}

case "$name" in
  quillon)
    title="Quillon 5.0" size=(-x 0 900 -y 0 600) click=()
    # Row k's middle lies at 21 + 20 k; rows below 360 are out of the list's view.
    row=$(first_shown_script "$folder")
    if [ -n "$row" ] && [ $((21 + 20 * row)) -le 360 ]; then
      click=(--click 400 $((21 + 20 * row)))
    fi
    ;;
  *) title="Halcyra 5.0" size=(-x 0 1000 -y 0 700) click=(--click 450 84) ;;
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
