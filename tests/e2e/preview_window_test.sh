#!/usr/bin/env bash
# The wire-frame preview in a real window, under a virtual X server.
#
#   preview_window_test.sh GLAMBER WORKDIR [SCREENSHOT]
#
# Converts examples/wuson.txt with -d2, -d1 and -d3, takes a screenshot of the window each time and
# checks its colors (and that the -i2 picture asked for with -d2 holds exactly the window's
# pixels), ends the wait with a key in the window (or, for -d3, a key on the terminal), and checks
# the exit status, the console output and that the scene file is byte-identical to a
# run without preview. Then a fatal error while the window is open: a file size limit that stops
# the scene in the middle. Without a display at all, -d2 must report that the preview is disabled
# and go on. Every wait is on a condition (the window, the prompt, the end of the run), bounded
# only to end a run that hangs: the prompt appears once the window shows the whole picture and
# the keys from before are set aside, so the screenshot and the key follow it without delay.
# SCREENSHOT, when given, receives a copy of the -d2 screenshot.
#
# Exit status: 0 all checks passed, 1 a check failed, 77 skipped (a tool is missing, see
# scripts/install-preview-deps.sh, or the binary is built without SDL2), 2 wrong usage.
set -u

if [ $# -lt 2 ]; then
  echo "usage: $0 GLAMBER WORKDIR [SCREENSHOT]" >&2
  exit 2
fi
glamber=$(realpath "$1")
work=$2
screenshot_copy=${3:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
mesh=$root/examples/wuson.txt

for tool in Xvfb xdotool xwd convert identify script; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/install-preview-deps.sh installs it)"
    exit 77
  fi
done
if [ ! -x "$glamber" ] || [ ! -f "$mesh" ]; then
  echo "FAIL: missing $glamber or $mesh" >&2
  exit 1
fi

# The binary loads SDL2 when a window is asked for; it names the library only when built with it.
if ! grep -qa 'libSDL2-2.0.so.0' "$glamber" || ! ldconfig -p | grep -q 'libSDL2-2.0.so.0'; then
  echo "SKIP: $glamber is built without SDL2, so it has no window to test"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

# Everything this script starts, ended on every way out.
xvfb_pid=""
glamber_pid=""
cleanup() {
  exec 5>&- 2>/dev/null
  if [ -n "$glamber_pid" ] && kill -0 "$glamber_pid" 2>/dev/null; then kill "$glamber_pid"; fi
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

source "$(dirname "$0")/checks.sh"

# Polls up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  while [ "$tries" -gt 0 ]; do
    "$@" && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}
# Waits up to $2 seconds for process $1 to end and leaves its status in $status.
wait_exit() {
  local pid=$1 seconds=$2
  if ! wait_for "$seconds" bash -c "! kill -0 $pid 2>/dev/null"; then
    kill "$pid" 2>/dev/null
  fi
  wait "$pid"
  status=$?
}

read_file() { IFS= read -r -d '' "$1" <"$2" || true; }
same_text() { printf '%s' "$1" | cmp -s - "$2"; }

# --- The run without preview: the reference for console and scene file ---------------------------
mkdir "$work/plain"
(cd "$work/plain" &&
  env -u DISPLAY -u WAYLAND_DISPLAY "$glamber" "$mesh" out.dat >stdout </dev/null)
check "run without preview ends with status 0" test $? -eq 0
read_file plain_stdout "$work/plain/stdout"

# --- No display: the preview reports itself disabled and the run goes on as without it -----------
mkdir "$work/nodisplay"
(cd "$work/nodisplay" &&
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$glamber" "$mesh" out.dat -d2 >stdout </dev/null)
check "-d2 without a display ends with status 0" test $? -eq 0
disabled=$'Error initializing graphics display.\nPreview disabled.\n'
expected=${plain_stdout/$'\nWriting file'/"$disabled"$'\nWriting file'}
check "-d2 without a display prints the two messages, then the normal run with its dots" \
  same_text "$expected" "$work/nodisplay/stdout"
check "-d2 without a display writes the same scene file" cmp -s "$work/plain/out.dat" \
  "$work/nodisplay/out.dat"

# --- The virtual display -------------------------------------------------------------------------
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! wait_for 20 test -s "$work/display"; then
  echo "FAIL - Xvfb did not start:"
  cat "$work/xvfb.log"
  failed=$((failed + 1))
  finish
fi
export DISPLAY=:$(head -n 1 "$work/display")
echo "# virtual display $DISPLAY"
# In a sanitizer build, the system's display libraries (the message bus, the GL drivers that SDL2
# loads) leave allocations behind at exit that are none of this program's; the runs above, without
# a window, still check for leaks. (A later option overrides an earlier one.)
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

window_id() { xdotool search --name '^glamber preview$' 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_id)" ]; }
prompted() { grep -qs 'Press any key\.' "$1"; }
# The key's release finds the window gone, which xdotool reports as an X error: not a failure.
press_key() { xdotool key --window "$(window_id)" "$1" 2>/dev/null || true; }

# Takes a screenshot of the preview window into $1 and leaves per-color pixel counts (keyed by
# the color's hex code) in the array `count`, and in `extremes_blue` whether each of the leftmost,
# rightmost, top and bottom lit pixels of the picture has a blue pixel beside it on its edge line.
declare -A count
screenshot() {
  local png=$1 id
  id=$(window_id)
  xwd -silent -id "$id" | convert xwd:- "$png"
  count=()
  local size
  size=$(identify -format '%wx%h' "$png")
  [ "$size" = 640x480 ] || echo "# window is $size"
  while read -r hex n; do count[$hex]=$n; done < <(convert "$png" txt:- | awk '
    NR > 1 { split($1, xy, /[,:]/); x = xy[1]; y = xy[2]; hex = $3; n[hex]++
             if (hex != "#000000") {
               lit[x, y] = hex
               if (min_x == "" || x < min_x) min_x = x; if (x > max_x) max_x = x
               if (min_y == "" || y < min_y) min_y = y; if (y > max_y) max_y = y
             } }
    END { for (h in n) print h, n[h]
          for (k in lit) { split(k, p, SUBSEP)
            if (lit[k] != "#0000AA") continue
            if (p[1] == min_x) l = 1; if (p[1] == max_x) r = 1
            if (p[2] == min_y) t = 1; if (p[2] == max_y) b = 1 }
          print "extremes", (l && r && t && b) ? "blue" : "other" }')
}
palette_only() {
  local hex
  for hex in "${!count[@]}"; do
    case $hex in
      extremes | "#000000" | "#0000AA" | "#00AA00" | "#00AAAA" | "#AA0000" | "#AA00AA") ;;
      "#AA5500" | "#AAAAAA" | "#555555" | "#5555FF" | "#55FF55" | "#55FFFF" | "#FF5555") ;;
      "#FF55FF" | "#FFFF55" | "#FFFFFF") ;;
      *) echo "# not a palette color: $hex (${count[$hex]} pixels)"; return 1 ;;
    esac
  done
}
some() { [ "${count[$1]:-0}" -gt "${2:-0}" ]; }
same_pixels() { compare -metric AE "$1" "$2" null: 2>/dev/null; }
none() { [ "${count[$1]:-0}" -eq 0 ]; }
mostly_black() {
  local lit=$((640 * 480 - ${count["#000000"]:-0}))
  echo "# $lit pixels lit"
  [ "$lit" -gt 2000 ] && [ "$lit" -lt $((640 * 480 / 2)) ]
}
# The mesh's colors by height band: blue, cyan, green, brown, yellow and red; magenta (level 5) only
# comes from boxes, yellow (level 14) only from triangles, since the tree is 6 levels deep.
mesh_colors() {
  some "#0000AA" && some "#00AAAA" && some "#00AA00" && some "#AA5500" && some "#FFFF55" &&
    some "#AA0000"
}
root_box_outside() { [ "${count[extremes]}" = blue ]; }

# --- -d2 with a key in the window ----------------------------------------------------------------
mkdir "$work/d2"
(cd "$work/d2" && exec "$glamber" "$mesh" out.dat -d2 -i2 >stdout </dev/null) &
glamber_pid=$!
check "-d2 opens the preview window" wait_for 120 has_window
check "-d2 prompts for a key after drawing" wait_for 120 prompted "$work/d2/stdout"
screenshot "$work/d2/window.png"
check "-d2 window shows only palette colors" palette_only
check "-d2 window shows a wire frame on black" mostly_black
check "-d2 window shows the mesh's colors" mesh_colors
check "-d2 window shows nested boxes (level 5 in magenta)" some "#AA00AA" 100
check "-d2 window shows the root's blue box around everything" root_box_outside
check "-i2 picture, written before the prompt, holds the window's pixels exactly" \
  same_pixels "$work/d2/window.png" "$work/d2/out.png"
check "-d2 still runs until a key is pressed" kill -0 "$glamber_pid"
press_key space
wait_exit "$glamber_pid" 120
glamber_pid=""
check "-d2 ends with status 0 after a key in the window" test "$status" -eq 0
check "-d2 closes its window" \
  wait_for 60 bash -c '! xdotool search --name "^glamber preview$" >/dev/null 2>&1'
before=${plain_stdout%%$'Writing file out.dat\n'*}
after=${plain_stdout#*$'Writing file out.dat\n'}
after=${after#"${after%%[!.]*}"}
expected="${before}Writing file out.dat"$'\nConversion complete.\nPress any key.'"$after"
check "-d2 console: the prompt in place of the dots, then the summary" \
  same_text "$expected" "$work/d2/stdout"
check "-d2 writes the same scene file as the run without preview" \
  cmp -s "$work/plain/out.dat" "$work/d2/out.dat"
if [ -n "$screenshot_copy" ]; then cp "$work/d2/window.png" "$screenshot_copy"; fi

# --- -d1: triangles only -------------------------------------------------------------------------
mkdir "$work/d1"
(cd "$work/d1" && exec "$glamber" "$mesh" out.dat -d1 >stdout </dev/null) &
glamber_pid=$!
check "-d1 prompts for a key after drawing" wait_for 120 prompted "$work/d1/stdout"
screenshot "$work/d1/window.png"
check "-d1 window shows only palette colors" palette_only
check "-d1 window shows the mesh's colors" mesh_colors
check "-d1 window shows no box (no magenta)" none "#AA00AA"
press_key Return
wait_exit "$glamber_pid" 120
glamber_pid=""
check "-d1 ends with status 0" test "$status" -eq 0
check "-d1 writes the same scene file" cmp -s "$work/plain/out.dat" "$work/d1/out.dat"

# --- -d3: boxes only, the key typed on the terminal ----------------------------------------------
mkdir "$work/d3"
mkfifo "$work/d3/keys"
script -qfec "cd '$work/d3' && exec '$glamber' '$mesh' out.dat -d3" "$work/d3/typescript" \
  <"$work/d3/keys" >/dev/null &
glamber_pid=$!
exec 5>"$work/d3/keys"
check "-d3 prompts for a key after drawing" wait_for 120 prompted "$work/d3/typescript"
screenshot "$work/d3/window.png"
check "-d3 window shows only palette colors" palette_only
check "-d3 window shows nested boxes" some "#AA00AA" 100
check "-d3 window shows no triangle (no yellow)" none "#FFFF55"
check "-d3 window shows the root's blue box around everything" root_box_outside
printf 'x' >&5
wait_exit "$glamber_pid" 120
glamber_pid=""
exec 5>&-
check "-d3 ends with status 0 after a key on the terminal" test "$status" -eq 0
check "-d3 writes the same scene file" cmp -s "$work/plain/out.dat" "$work/d3/out.dat"

# --- A fatal error while the window is open ------------------------------------------------------
# A file size limit of half the scene: the write fails in the middle of the file, after the window
# has opened. SIGXFSZ is ignored, so that the write reports the error (EFBIG) rather than the
# signal ending the run.
mkdir "$work/fatal"
limit_kib=$(($(stat -c %s "$work/plain/out.dat") / 2048))
(cd "$work/fatal" && trap '' XFSZ && ulimit -f "$limit_kib" &&
  exec timeout 120 "$glamber" "$mesh" out.dat -d2 >stdout 2>stderr </dev/null)
status=$?
check "a scene that fails mid-file with the window open ends with status 1" test "$status" -eq 1
read_file fatal_stdout "$work/fatal/stdout"
# Written into, not refused before: the error comes after the line that starts the file.
failed_mid_file() {
  [[ $fatal_stdout == *$'\nWriting file out.dat\n'*$'\nError writing output file.\n' ]]
}
check "... after \"Writing file out.dat\", with the message \"\\nError writing output file.\\n\"" \
  failed_mid_file
check "... with the preview started (no disabled message)" \
  bash -c "! grep -q 'Preview disabled' '$work/fatal/stdout'"
check "... giving the reason on standard error" grep -q '^glamber: out.dat: File too large$' \
  "$work/fatal/stderr"
check "... leaving no scene and no temporary file" \
  test "$(ls -A "$work/fatal" | tr '\n' ' ')" = "stderr stdout "
check "... and the window gone" \
  wait_for 60 bash -c '! xdotool search --name "^glamber preview$" >/dev/null 2>&1'

finish
