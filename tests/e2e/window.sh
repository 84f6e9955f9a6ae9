#!/usr/bin/env bash
# The window from outside, as a person uses it: two files named on the command line, Start,
# the end of the run, Save with Yes, Exit. Each input must then hold exactly what
# tidalux-cli makes of it with the same settings (the first-run defaults), the temporary
# folder must hold nothing, and Exit must close without a question and store the settings.
# Help must hand the desktop the help page that lies beside the program file, and every
# page and picture it links to must be there too. The temporary folder is typed into
# Preferences as a Linux path with a blank, and the run's end tells, in one box, that the
# sample's noise stayed as it was at the first start's strength.
# Usage: window.sh TIDALUX TIDALUX_CLI SAMPLE_WAV
set -euo pipefail
tidalux=$1 cli=$2 sample=$3
source "$(dirname "$0")/lib.sh"
need Xvfb xdotool sox cmp
e2e_setup
start_xvfb

# Two different inputs: the sample, and a stereo 8-bit file made from it, with a blank in
# its name (one argument, one input).
a="$work/in/a.wav"
b="$work/in/b and c.wav"
cp "$sample" "$a"
sox "$sample" -b 8 -c 2 "$b"
for f in "$a" "$b"; do
  "$cli" "$f" -o "$work/expected-$(basename "$f")"
done

# The desktop's opener, as Qt finds it on PATH, records what it was given.
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
PATH="$work/bin:$PATH" "$tidalux" "$a" "$b" >"$work/out.log" 2>&1 &
program_pid=$!
main_window
temp="$XDG_DATA_HOME/Tidalux/temp"

click_units "$win" 180 62 # Help
opened() { [[ -s $work/opened ]]; }
wait_for 10 opened || fail "Help opened nothing: $(cat "$work/out.log")"
page=$(head -1 "$work/opened")
page=${page#file://}
[[ $page == "$(dirname "$tidalux")/Tidalux.htm" ]] || fail "Help opened $page"
for p in "$page" "$(dirname "$page")/preferences.htm"; do
  [[ -s $p ]] || fail "$p is missing"
  for link in $(grep -o -E '(href|src)="[^":#]+"' "$p" | cut -d'"' -f2); do
    [[ -e $(dirname "$p")/$link ]] || fail "$p links to $link, which is not beside it"
  done
done

# The temporary folder typed in Preferences as a Linux user writes it, with a blank: taken
# (and made) as it is, and the run's results go there.
click_units "$win" 137 62 # Preferences
prefs_window() {
  prefs=$(xdotool search --onlyvisible --name '^Preferences$' 2>/dev/null | head -1)
  [[ -n $prefs ]]
}
wait_for 10 prefs_window || fail "Preferences did not open"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$prefs")"
# The folder's edit box: 15,60 205x14 of the template's 278 x 183 dialog units.
xdotool mousemove --window "$prefs" $((60 * WIDTH / 278)) $((67 * HEIGHT / 183))
xdotool click --repeat 3 1
xdotool key ctrl+a
temp="$work/tmp dir2"
xdotool type --delay 10 "$temp"
xdotool key Return
prefs_closed() { ! prefs_window; }
wait_for 10 prefs_closed || fail "Preferences did not take the typed folder $temp"
[[ -d $temp ]] || fail "the typed folder $temp was not made"

click_units "$win" 90 62 # Start
results_complete() {
  [[ $(files_in "$temp" | wc -l) -eq 2 ]] || return 1
  # Both results have their final length once the run has ended.
  local sizes expected
  sizes=$(stat -c %s "$temp"/* | sort -n | tr '\n' ' ')
  expected=$(stat -c %s "$work"/expected-* | sort -n | tr '\n' ' ')
  [[ $sizes == "$expected" ]]
}
wait_for 60 results_complete || fail "the run did not leave two complete results in $temp"

# At the first start's strength the sample's noise stays as it is: the run's end says so
# once, in one box for both files, which Enter closes.
# A box of the program's (caption "Tidalux"), once it has stayed the same window for a
# moment (Qt may replace its native window while it sets it up).
question_box() {
  box=$(xdotool search --onlyvisible --name '^Tidalux$' 2>/dev/null | grep -vx "$win" | head -1)
  [[ -n $box ]] || return 1
  sleep 0.3
  local again
  again=$(xdotool search --onlyvisible --name '^Tidalux$' 2>/dev/null | grep -vx "$win" | head -1)
  [[ $again == "$box" ]]
}
wait_for 20 question_box || fail "the run's end told nothing of results that came out as their inputs"
[[ -n ${TIDALUX_E2E_SHOTS:-} ]] && import -window "$box" "$TIDALUX_E2E_SHOTS/unchanged-notice.png"
gone() { ! xdotool search --onlyvisible --name '^Tidalux$' 2>/dev/null | grep -vqx "$win"; }
close_notice() {
  gone && return 0
  question_box || return 1
  xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box" 2>/dev/null
  xdotool key Return 2>/dev/null
  sleep 0.3
  gone
}
wait_for 10 close_notice || fail "the notice did not close"
sleep 1
gone || fail "a second box followed the notice"

click_units "$win" 22 62 # Save
wait_for 10 question_box || fail "Save asked no question"
xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
xdotool key --window "$box" alt+y
inputs_replaced() { cmp -s "$a" "$work/expected-a.wav" && cmp -s "$b" "$work/expected-b and c.wav"; }
wait_for 20 inputs_replaced || {
  cmp "$a" "$work/expected-a.wav" || true
  fail "the inputs do not hold what tidalux-cli makes of them"
}
[[ -z $(files_in "$temp") ]] || fail "the temporary folder keeps: $(files_in "$temp")"

click_units "$win" 219 62 # Exit
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for 10 ended || fail "Exit did not close the window (a question?)"
status=0
wait "$program_pid" || status=$?
program_pid=""
[[ $status -eq 0 ]] || fail "Tidalux ended with status $status: $(cat "$work/out.log")"
ini="$XDG_CONFIG_HOME/Orvatek/QX4/Tidalux.ini"
grep -qxF "temp_dir=Z:${temp//\//\\\\}" "$ini" || fail "the typed folder is not stored: $(cat "$ini")"
for setting in strength=25 clarity=1 hard=0 out_bit=16 save_dir=1; do
  grep -qx "$setting" "$ini" || fail "the settings file lacks $setting: $(cat "$ini")"
done
echo "window: two files cleaned, saved over the inputs, Exit stored the settings"
