# Sourced by the whole-file benchmarks: sets `cli` to $TIDALUX_CLI, or to a Release
# tidalux-cli built in build-bench/ (no window, no tests) when that is not set.
# Needs `top`, the project's root.
cli=${TIDALUX_CLI:-}
if [[ -z $cli ]]; then
    cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DTIDALUX_GUI=OFF \
        -DTIDALUX_TESTS=OFF -DTIDALUX_BENCH=OFF >/dev/null
    cmake --build "$top/build-bench" -j "$(nproc)" --target tidalux-cli >/dev/null
    cli=$top/build-bench/cli/tidalux-cli
fi
