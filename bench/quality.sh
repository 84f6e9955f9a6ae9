#!/usr/bin/env bash
# The quality table of docs/quality.md: voices and instruments from Debian packages mixed
# with white, pink, hum and fan noise at 30, 20 and 10 dB SNR, cleaned by tidalux-cli at the
# best fixed strength and with --strength auto, and by sox noisered and ffmpeg afftdn;
# segmental SNR against the clean signal. Prints markdown tables.
#
# Usage: bench/quality.sh [--no-clarify]     (WORK=folder keeps the mixes there)
#   TIDALUX_CLI=path uses that program instead of building one in build-bench/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" build bench quality

source "$top/bench/cli_program.sh"
work=${WORK:-}
if [[ -z $work ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
[[ -f $work/mixes.txt ]] || /usr/bin/python3 "$top/bench/quality/make_mixes.py" "$work"
/usr/bin/python3 "$top/bench/quality/measure.py" "$work" "$cli" "$@"
