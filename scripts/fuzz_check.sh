#!/usr/bin/env bash
# Builds the libFuzzer entry points (tests/fuzz/*_fuzz.cpp) with clang into FUZZ_BUILD_DIR (default
# build-fuzz/) and runs each for a few seconds (FUZZ_SECONDS, default 3) on its seed corpus, so that an
# entry point that no longer compiles, or a reader that crashes, leaks or hangs on its seeds or on what
# libFuzzer makes of them in that time, fails the run. A fuzzer that cannot be built (clang missing, a
# configure or compile error, an entry point that yields no program) fails the run as well: a check that
# passes without having run says nothing.
# A failing input is kept in FUZZ_BUILD_DIR/fuzz-failures/<fuzzer>/ with the fuzzer's output beside it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v clang++ >/dev/null 2>&1; then
    echo "FUZZ CHECK FAILED: clang++ is not installed (scripts/setup.sh installs it), so the fuzzers cannot be built."
    exit 1
fi
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-3}"
mkdir -p "$build"
configure_log="$build/configure.log"
# The instrumentation is what the fuzzers need, not speed: without optimisation or debug information the
# build takes the least time (it runs beside the tests), and ASan keeps every check.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DOSTRAVEL_FUZZ=ON -DOSTRAVEL_TESTS=OFF -DOSTRAVEL_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -DNDEBUG" \
    >"$configure_log" 2>&1 || {
    cat "$configure_log"
    echo "FUZZ CHECK FAILED: the fuzzers' build could not be configured."
    exit 1
}
fuzzers=()
for src in "$root"/tests/fuzz/*_fuzz.cpp; do
    [ -e "$src" ] || continue
    fuzzers+=("$(basename "$src" .cpp)")
done
targets=(fuzz_seed_corpora)
for f in "${fuzzers[@]}"; do targets+=(--target "$f"); done
if [ ${#fuzzers[@]} -eq 0 ]; then
    echo "FUZZ CHECK FAILED: no entry point found in tests/fuzz/."
    exit 1
fi
if ! cmake --build "$build" -j "${BUILD_JOBS:-$(($(nproc) + 2))}" --target "${targets[@]}"; then
    echo "FUZZ CHECK FAILED: the fuzzers could not be built."
    exit 1
fi
for f in "${fuzzers[@]}"; do
    if [ ! -x "$build/tests/$f" ]; then
        echo "FUZZ CHECK FAILED: the build made no program for $f."
        exit 1
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures="$build/fuzz-failures"
rm -rf "$failures"
status=0
for f in "${fuzzers[@]}"; do
    corpus="$work/$f"
    mkdir -p "$corpus" "$work/$f.artifacts"
    # Seed folders are given as absolute paths: some entry points change the working folder on their
    # first input, and libFuzzer reads the corpus files after that.
    seeds=()
    [ -d "$build/fuzz-seeds/$f" ] && seeds=("$build/fuzz-seeds/$f")
    # The script machine's seeds are the assembler's programs, which its entry point writes itself when
    # asked, in a run of its own.
    if [ ${#seeds[@]} -eq 0 ]; then
        (cd "$work" && SCRIPT_FUZZ_SEEDS="$corpus" "$build/tests/$f" -runs=0 "$corpus" >/dev/null 2>&1) || true
    fi
    if ! (cd "$work" && "$build/tests/$f" -max_total_time="$seconds" -timeout=20 \
        -rss_limit_mb=2048 -print_final_stats=0 -artifact_prefix="$work/$f.artifacts/" "$corpus" "${seeds[@]}" \
        >"$work/$f.log" 2>&1); then
        status=1
        mkdir -p "$failures/$f"
        cp "$work/$f.log" "$work/$f.artifacts/"* "$failures/$f/" 2>/dev/null || true
        echo "FUZZER FAILED: $f (its output and the failing input are in $failures/$f/)"
        tail -n 40 "$work/$f.log"
    else
        echo "fuzzer passed: $f ($(ls "$corpus" | wc -l) inputs in its corpus)"
    fi
done
exit $status
