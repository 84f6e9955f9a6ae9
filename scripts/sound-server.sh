# Sourced by scripts/test: makes sure a PulseAudio server answers, so that ALSA's
# "default" device reaches it. Starts a private one with a null sink when none does.
# The server's address is exported (PULSE_SERVER), so that a test finds it whatever it
# does to HOME or the XDG folders, through which a client looks for it otherwise.
started_pulse=0  # the process id of the server started here, 0 for none
sound_server_up() {
  if pactl info >/dev/null 2>&1; then export_sound_server; return 0; fi
  command -v pulseaudio >/dev/null || return 0
  export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/tidalux-runtime-$(id -u)}
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  # A server of an earlier or a parallel run in the same runtime folder is used, not ours
  # to stop.
  if pactl info >/dev/null 2>&1; then export_sound_server; return 0; fi
  # Ours to stop only when this start made it: a server that another run started in the
  # meantime makes this one fail, and stays.
  if pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n \
    --load="module-null-sink sink_name=tidalux_null norewinds=1" \
    --load="module-native-protocol-unix" >/dev/null 2>&1; then
    started_pulse=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null || echo 0)
  fi
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  if pactl info >/dev/null 2>&1; then
    [[ $started_pulse -eq 0 ]] || pactl set-default-sink tidalux_null >/dev/null 2>&1 || true
    export_sound_server
  else
    echo "scripts/test: no sound server could be started; playback tests will say so" >&2
  fi
}
# PULSE_SERVER from the answering server's own words: a socket path becomes "unix:PATH".
export_sound_server() {
  [[ -n ${PULSE_SERVER:-} ]] && return 0
  local address
  address=$(LC_ALL=C pactl info 2>/dev/null | sed -n 's/^Server String: //p')
  [[ -n $address ]] || return 0
  [[ $address == /* ]] && address=unix:$address
  export PULSE_SERVER=$address
}
# Stops the server that sound_server_up started, by its process id, if it still runs.
sound_server_down() {
  if [[ $started_pulse -gt 0 && $(cat "/proc/$started_pulse/comm" 2>/dev/null) == pulseaudio ]]; then
    kill "$started_pulse" 2>/dev/null || true
  fi
}
