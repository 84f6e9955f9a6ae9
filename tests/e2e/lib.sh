# Shared by the end-to-end tests: a private home, a private X server, and clicks on the main
# window's controls given in dialog units of its template.

# On a failure with a display, a picture of the screen is kept for the person who reads it.
fail() {
  echo "FAIL: $*" >&2
  if [[ -n ${DISPLAY:-} && -n ${xvfb_pid:-} ]] && command -v import >/dev/null; then
    local shot="${TMPDIR:-/tmp}/tidalux-e2e-failure-$$.png"
    import -window root "$shot" 2>/dev/null && echo "the screen at the failure: $shot" >&2
  fi
  if [[ -s ${work:-}/out.log ]]; then
    echo "the program's output:" >&2
    tail -n 40 "$work/out.log" >&2
  fi
  exit 1
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh test installs it)"
  done
}

# A fresh folder with its own home, settings and data folders; removed at exit together with
# the X server and the program, if they were started.
e2e_setup() {
  work=$(mktemp -d /tmp/tidalux-e2e-XXXXXX)
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
  mkdir -p "$HOME" "$work/in"
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  xvfb_pid="" program_pid=""
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  # A program that does not end on SIGTERM (stuck in a message box) must not hang the test.
  local pid
  for pid in $program_pid $xvfb_pid; do
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  [[ -n $program_pid ]] && wait "$program_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
  return 0
}

# Starts Xvfb on a display number it picks itself (free at that moment) and exports DISPLAY.
start_xvfb() {
  local numberFile="$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberFile" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s $numberFile ]] && break
    sleep 0.1
  done
  [[ -s $numberFile ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -1 "$numberFile")"
}

# Sets win to the main window's id once it is visible (its caption begins with "Tidalux")
# and has stayed the same window for a moment (Qt may replace a window's native window
# while it sets it up), and base_width, base_height to its size then: the template's
# 239 x 86 dialog units. Waits up to 30 s: a sanitizer build starts slowly.
main_window() {
  local id again geometry end=$((SECONDS + 30))
  while ((SECONDS < end)); do
    id=$(xdotool search --onlyvisible --name '^Tidalux' 2>/dev/null | head -1) || true
    if [[ -n $id ]]; then
      sleep 0.3
      again=$(xdotool search --onlyvisible --name '^Tidalux' 2>/dev/null | head -1) || true
      if [[ $again == "$id" ]] && geometry=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null); then
        eval "$geometry"
        base_width=$WIDTH
        base_height=$HEIGHT
        win=$id
        return 0
      fi
    fi
    sleep 0.1
  done
  fail "the main window did not appear in 30 s (last seen: ${id:-none}, then ${again:-none})"
}

# Clicks the point (x, y) of window $1, in dialog units of the main window's template. (The
# window grows at its bottom during a run; the controls keep their places.) The pointer goes
# there in small steps from where it is, as a hand moves a mouse: the picture buttons follow
# the pointer as it enters and leaves them.
click_units() {
  local win=$1 px py
  px=$(awk -v x="$2" -v w="$base_width" 'BEGIN { printf "%d", x * w / 239 }')
  py=$(awk -v y="$3" -v h="$base_height" 'BEGIN { printf "%d", y * h / 86 }')
  eval "$(xdotool getwindowgeometry --shell "$win")"
  local wx=$X wy=$Y
  eval "$(xdotool getmouselocation --shell)"
  local sx=$((X - wx)) sy=$((Y - wy)) i
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$win" $((sx + (px - sx) * i / 8)) $((sy + (py - sy) * i / 8))
    sleep 0.02
  done
  sleep 0.1
  xdotool click 1
}

# Waits up to $1 seconds for the command "$2 ..." to succeed.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  while ((SECONDS < end)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# Files in folder $1 (none: nothing printed).
files_in() {
  find "$1" -mindepth 1 -maxdepth 1 2>/dev/null
}
