#!/usr/bin/env bash
# Installs the Debian packages that a group of tasks needs, only those missing.
# Usage: scripts/deps.sh build|run|test|package|batch|bench|quality|fuzz|shots ...
# As root it calls apt-get directly, otherwise through sudo.
set -euo pipefail

declare -A GROUP=(
  [build]="g++ cmake make pkg-config qt6-base-dev libasound2-dev libsndfile1-dev libcairo2-dev libgtest-dev libgmock-dev libbenchmark-dev"
  [run]="fonts-liberation libasound2-plugins alsa-utils qt6-qpa-plugins"
  [test]="pulseaudio pulseaudio-utils sox desktop-file-utils appstream xvfb xdotool"
  [bench]="libfftw3-dev sox ffmpeg espeak-ng time"
  [quality]="python3-numpy python3-scipy sox ffmpeg espeak-ng alsa-utils sound-theme-freedesktop asterisk-core-sounds-en-wav lmms-common gcc g++ pkg-config libspeexdsp-dev libwebrtc-audio-processing-dev codec2-examples"
  [package]="dpkg-dev file"
  [batch]="parallel"
  [fuzz]="clang libclang-rt-14-dev cmake make"
  [shots]="xvfb x11-apps imagemagick xauth"
)

want=()
for g in "$@"; do
  [[ -n "${GROUP[$g]+x}" ]] || { echo "deps.sh: unknown group '$g'" >&2; exit 2; }
  for p in ${GROUP[$g]}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || want+=("$p")
  done
done
[[ ${#want[@]} -eq 0 ]] && exit 0

echo "Installing Debian packages: ${want[*]}" >&2
if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${want[@]}" >&2
