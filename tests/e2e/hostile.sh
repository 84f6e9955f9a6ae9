#!/usr/bin/env bash
# Tidalux -b where the world is not kind: two runs at once on one temporary folder, links
# planted in a shared one, paths whose names hold a backslash or whose ".." follows a link,
# inputs that are named but not cleaned, and a stop signal in the middle of a run. Every
# input must end with its old content or its result (what tidalux-cli makes of it), the
# status must say whether every input was replaced, and nothing may be left behind.
# Usage: hostile.sh TIDALUX TIDALUX_CLI SAMPLE_WAV
set -euo pipefail
tidalux=$1 cli=$2 sample=$3
source "$(dirname "$0")/lib.sh"
need sox cmp timeout
e2e_setup
unset DISPLAY
temp="$XDG_DATA_HOME/Tidalux/temp"

# Short inputs of different lengths, their results, and copies to start each case from.
mkdir "$work/orig" "$work/expected"
for i in 01 02 03 04 05 06 07 08 09 10; do
  sox "$sample" "$work/orig/k$i.wav" trim 0 "0.${i#0}"
  "$cli" "$work/orig/k$i.wav" -o "$work/expected/k$i.wav"
done

# Each file of folder $1 holds its original or its result; no hidden file is beside them.
whole() {
  local f name
  for f in "$1"/*.wav; do
    name=$(basename "$f")
    cmp -s "$f" "$work/orig/$name" || cmp -s "$f" "$work/expected/$name" ||
      fail "$f holds neither its original nor its result ($2)"
  done
  [[ -z $(find "$1" -mindepth 1 -maxdepth 1 -name '.*') ]] ||
    fail "hidden files left beside the inputs ($2): $(find "$1" -name '.*')"
}
nothing_left() {
  [[ -z $(find "$temp" -mindepth 1 -name 'x!*' 2>/dev/null) ]] ||
    fail "results left in the temporary folder ($1): $(files_in "$temp")"
}

# Two runs at once: both take names in the same second in the same folder.
for round in 1 2 3 4 5; do
  rm -rf "$work/kA" "$work/kB"
  mkdir "$work/kA" "$work/kB"
  cp "$work/orig/"*.wav "$work/kA"
  cp "$work/orig/"*.wav "$work/kB"
  timeout 60 "$tidalux" -b "$work/kA/"*.wav 2>"$work/a.err" &
  a=$!
  timeout 60 "$tidalux" -b "$work/kB/"*.wav 2>"$work/b.err" &
  b=$!
  wait $a || fail "round $round: the first run ended with $?: $(cat "$work/a.err")"
  wait $b || fail "round $round: the second run ended with $?: $(cat "$work/b.err")"
  for d in kA kB; do
    whole "$work/$d" "two runs at once, round $round"
    for f in "$work/$d/"*.wav; do
      cmp -s "$f" "$work/expected/$(basename "$f")" || fail "$f not replaced although status 0"
    done
  done
  nothing_left "two runs at once"
done

# A shared temporary folder (1777) in which another user planted links at the next names:
# none is followed, and the input becomes a plain file of ours.
if [[ $(id -u) -eq 0 ]] && id nobody >/dev/null 2>&1; then
  shared="$work/shared"
  chmod o+x "$work"  # the other user reaches the shared folder
  mkdir -m 1777 "$shared"
  mkdir -m 777 "$work/attacker"
  ini="$XDG_CONFIG_HOME/Orvatek/QX4/Tidalux.ini"
  mkdir -p "$(dirname "$ini")"
  printf '[info]\ntemp_dir=Z:%s\n' "${shared//\//\\\\}" >"$ini"
  now=$(date +%s)
  for t in $(seq "$now" $((now + 5))); do
    for n in 0 1 2 3; do
      runuser -u nobody -- ln -s "$work/attacker/grab-$t-$n" \
        "$shared/x!$(printf %x "$t")-$(printf %x "$n")"
    done
  done
  mkdir "$work/p"
  cp "$work/orig/k01.wav" "$work/p/"
  timeout 60 "$tidalux" -b "$work/p/k01.wav" 2>"$work/p.err" || fail "planted links: status $?"
  [[ -f $work/p/k01.wav && ! -L $work/p/k01.wav && $(stat -c %U "$work/p/k01.wav") == root ]] ||
    fail "the input is no longer a plain file of ours: $(ls -l "$work/p/k01.wav")"
  cmp -s "$work/p/k01.wav" "$work/expected/k01.wav" || fail "planted links: input not replaced"
  [[ -z $(files_in "$work/attacker") ]] || fail "a result was written through a planted link"
  chmod 0777 "$shared"  # without the sticky bit others could replace our files: refused
  status=0
  timeout 60 "$tidalux" -b "$work/p/k01.wav" 2>"$work/p.err" || status=$?
  [[ $status -eq 1 ]] && grep -q "sticky" "$work/p.err" ||
    fail "a folder others can write to was used (status $status): $(cat "$work/p.err")"
  rm -f "$ini"
else
  echo "skipped: the planted links need root and the user nobody"
fi

# A temporary folder on a small file system of its own: the free-space check asks that
# file system, not the drive's root, and refuses before anything is written.
small="$work/small"
mkdir "$small"
if [[ $(id -u) -eq 0 ]] && mount -t tmpfs -o size=1m tmpfs "$small" 2>/dev/null; then
  trap 'umount "$small" 2>/dev/null || true; e2e_cleanup' EXIT
  mkdir -p "$work/t"
  sox "$sample" "$work/t/big.wav" repeat 3  # larger than the 1 MiB folder
  cp "$work/t/big.wav" "$work/big.orig"
  ini="$XDG_CONFIG_HOME/Orvatek/QX4/Tidalux.ini"
  mkdir -p "$(dirname "$ini")"
  printf '[info]\ntemp_dir=Z:%s\n' "${small//\//\\\\}" >"$ini"
  status=0
  timeout 60 "$tidalux" -b "$work/t/big.wav" 2>"$work/t.err" || status=$?
  umount "$small"
  rm -f "$ini"
  [[ $status -eq 1 ]] && grep -q "Needs disk space" "$work/t.err" ||
    fail "a 1 MiB temporary folder was not refused (status $status): $(cat "$work/t.err")"
  cmp -s "$work/t/big.wav" "$work/big.orig" || fail "the input was touched"
else
  echo "skipped: a small tmpfs cannot be mounted here (it needs root in a place that allows it)"
fi

# Paths: a backslash in a name is refused (it would name bs/a/b.wav), and ".." after a link
# means what the kernel means.
mkdir -p "$work/bs/a" "$work/s" "$work/elsewhere/sub"
cp "$work/orig/k02.wav" "$work/bs/a\\b.wav"
cp "$work/orig/k03.wav" "$work/bs/a/b.wav"
status=0
timeout 60 "$tidalux" -b "$work/bs/a\\b.wav" 2>"$work/bs.err" || status=$?
[[ $status -eq 1 ]] && grep -q 'not taken' "$work/bs.err" ||
  fail "a name with a backslash: status $status, $(cat "$work/bs.err")"
cmp -s "$work/bs/a/b.wav" "$work/orig/k03.wav" || fail "bs/a/b.wav was replaced for bs/a\\b.wav"
cmp -s "$work/bs/a\\b.wav" "$work/orig/k02.wav" || fail "bs/a\\b.wav was changed"
cp "$work/orig/k04.wav" "$work/s/k04.wav"
cp "$work/orig/k04.wav" "$work/elsewhere/k04.wav"
ln -s "$work/elsewhere/sub" "$work/s/lnk"
timeout 60 "$tidalux" -b "$work/s/lnk/../k04.wav" || fail "'..' after a link: status $?"
cmp -s "$work/s/k04.wav" "$work/orig/k04.wav" || fail "s/k04.wav replaced: '..' read lexically"
cmp -s "$work/elsewhere/k04.wav" "$work/expected/k04.wav" || fail "the kernel's file not replaced"

# Inputs named but not cleaned: each named on standard error, status 1.
mkdir "$work/n"
cp "$work/orig/k05.wav" "$work/orig/k06.wav" "$work/n/"
long="$work/$(printf 'd%.0s' $(seq 250))/x.wav"
for case in missing empty long; do
  cp "$work/orig/k05.wav" "$work/orig/k06.wav" "$work/n/"
  case $case in
    missing) args=("$work/n/k05.wav" "$work/n/gone.wav") named=gone.wav ;;
    empty) args=("$work/n/k05.wav" "" "$work/n/k06.wav") named=k06.wav ;;
    long) args=("$work/n/k05.wav" "$long") named=ddd ;;
  esac
  status=0
  timeout 60 "$tidalux" -b "${args[@]}" 2>"$work/n.err" || status=$?
  [[ $status -eq 1 ]] || fail "$case: status $status"
  grep -q "$named" "$work/n.err" || fail "$case: not named: $(cat "$work/n.err")"
  cmp -s "$work/n/k05.wav" "$work/expected/k05.wav" || fail "$case: the good input not replaced"
done

# A stop signal in the middle of a run: the run stops, its results go, every input holds
# its original or its result, and the signal ends the program.
for i in 01 02 03 04 05 06; do
  sox "$sample" "$work/orig/long$i.wav" repeat 4
  "$cli" "$work/orig/long$i.wav" -o "$work/expected/long$i.wav"
done
for signal in TERM INT HUP; do
  rm -rf "$work/g"
  mkdir "$work/g"
  cp "$work/orig/long"*.wav "$work/g/"
  "$tidalux" -b "$work/g/"*.wav 2>"$work/g.err" &
  pid=$!
  sleep 0.3
  kill -"$signal" "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  [[ $status -eq 0 || $status -gt 128 ]] || fail "SIG$signal: status $status"
  whole "$work/g" "SIG$signal"
  nothing_left "SIG$signal"
done
echo "ok"
