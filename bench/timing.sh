# Sourced by the whole-file benchmarks: timed runs and their medians, and the ten-minute
# noisy recording they share. Needs `work` (a scratch folder) and, for the recording, `top`.

# One run of "$@" under /usr/bin/time; appends "wall", "cpu" (user + system) and "peak
# memory in kB" to walls[name], cpus[name] and rsss[name]. A failing run ends the bench.
timed_run() {  # name command...
    local name=$1
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
        { cat "$work/err.txt" >&2; exit 1; }
    read -r w u s m <"$work/time.txt"
    walls[$name]+=" $w"
    cpus[$name]+=" $(awk -v u="$u" -v s="$s" 'BEGIN {printf "%.2f", u + s}')"
    rsss[$name]+=" $m"
}

# The median of a blank-separated list of numbers.
median() { printf '%s\n' $1 | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# OUT: the sample's voice repeated to 10 minutes of 44.1 kHz 16-bit stereo, with independent
# pink hiss on each channel.
make_noisy_recording() {  # out.wav
    sox -R "$top/samples/noisy-speech.wav" -r 44100 -c 2 -b 16 "$work/voice.wav" repeat 50 trim 0 600
    sox -R -n -r 44100 -b 16 -c 2 "$work/hiss.wav" synth 600 pinknoise vol 0.01
    sox -R -m "$work/voice.wav" "$work/hiss.wav" -b 16 "$1"
    rm "$work/voice.wav" "$work/hiss.wav"
}
