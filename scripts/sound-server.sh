# Sourced by scripts/test: makes sure a PulseAudio server answers, so that ALSA's
# "default" device reaches it. Starts a private one with a null sink when none does.
started_pulse=0
sound_server_up() {
  command -v pulseaudio >/dev/null || return 0
  if pactl info >/dev/null 2>&1; then return 0; fi
  export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/tidalux-runtime-$(id -u)}
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  # A server of an earlier or a parallel run in the same runtime folder is used, not ours
  # to stop.
  if pactl info >/dev/null 2>&1; then return 0; fi
  pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n \
    --load="module-null-sink sink_name=tidalux_null norewinds=1" \
    --load="module-native-protocol-unix" >/dev/null 2>&1 || true
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  if pactl info >/dev/null 2>&1; then
    pactl set-default-sink tidalux_null >/dev/null 2>&1 || true
    started_pulse=1
  else
    echo "scripts/test: no sound server could be started; playback tests will say so" >&2
  fi
}
sound_server_down() {
  [[ $started_pulse -eq 1 ]] && pulseaudio --kill >/dev/null 2>&1 || true
}
