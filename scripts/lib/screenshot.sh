# shellcheck shell=bash
# Sourced by both screenshot scripts, which start an X display and the program
# on it: both pictures show the same thing. A small site is dropped onto the
# list, Go is pressed, and the program is stopped (SIGSTOP) while the title
# shows how far the pass has got; the picture is the window with the frame the
# window manager draws round it.

readonly screenshot_title="Quimbly II 0.9b"

# make_site DIR: a few small pages, a picture that the folder scan passes over,
# and one big page, so that the pass is still decoding it when it is stopped.
make_site() {
  local site=$1 page
  mkdir -p "$site/news" "$site/images"
  for page in index.htm about.html news/2026-12.htm; do
    printf '<p>Bienvenue au caf\xc3\xa9 \xc2\xab Chez Zo\xc3\xab \xc2\xbb</p>\n' >"$site/$page"
  done
  head -c $((64 * 1024 * 1024)) >"$site/news/archive.shtml" \
    < <(yes $'<p>Caf\xc3\xa9 cr\xc3\xa8me, cr\xc3\xaapes et g\xc3\xa2teaux, na\xc3\xafvement servis.</p>')
  touch "$site/images/logo.png"
}

# A window manager draws the frames; it is in charge once its check window is on
# the root, and it ends with its X server.
start_window_manager() {
  openbox --sm-disable >/dev/null 2>&1 &
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "screenshot: the window manager did not start" >&2
  return 1
}

# wait_for_window: prints the id of the program's window once it is shown.
wait_for_window() {
  local window
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --name "^$screenshot_title\$" 2>/dev/null | head -n1) &&
      [ -n "$window" ] && { echo "$window"; return 0; }
    sleep 0.2
  done
  echo "screenshot: the program's window did not appear" >&2
  return 1
}

# in_progress TITLE: true for NAME:OFFSET/LENGTH part of the way through the file.
in_progress() {
  [[ $1 =~ :([0-9]+)/([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] && [ "${BASH_REMATCH[1]}" -lt "${BASH_REMATCH[2]}" ]
}

# frame_of WINDOW: the window manager's frame round it, the child of the root that holds it.
frame_of() {
  local window=$1 parent root
  root=$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
  while parent=$(xwininfo -tree -id "$window" | sed -n 's/^  Parent window id: \(0x[0-9a-f]*\).*/\1/p') &&
    [ -n "$parent" ] && [ "$parent" != "$root" ]; do
    window=$parent
  done
  echo "$window"
}

# shoot_pass WINDOW PROGRAM OUT: presses Go in WINDOW, stops PROGRAM (the
# process that owns it) while the title shows the pass's progress, and writes
# the framed window to OUT as an RGB PNG. PROGRAM stays stopped.
shoot_pass() {
  local window=$1 program=$2 out=$3 title frame geometry
  xdotool windowactivate --sync "$window"
  xdotool mousemove --window "$window" 320 410 click 1  # Go
  for _ in $(seq 6000); do
    title=$(xdotool getwindowname "$window")
    in_progress "$title" && break
    sleep 0.02
  done
  kill -STOP "$program"
  title=$(xdotool getwindowname "$window")
  in_progress "$title" || { echo "screenshot: no pass under way when stopped (title '$title')" >&2; return 1; }
  sleep 1  # the frame's title drawn anew
  frame=$(frame_of "$window")
  geometry=$(xwininfo -id "$frame" | awk -F: '
    /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
    /Width/ { w = $2 } /Height/ { h = $2 } /Border width/ { b = $2 }
    END { printf "%dx%d+%d+%d", w + 2 * b, h + 2 * b, x - b, y - b }')
  mkdir -p "$(dirname "$out")"
  import -window root -crop "$geometry" +repage -strip -define png:color-type=2 "$out"
  echo "wrote $out ($geometry, title '$title')"
}
