#!/usr/bin/env bash
# Builds everything and runs every test. Exits non-zero on any failure.
# With --sanitize it builds into build-asan with AddressSanitizer and UBSan (with clang where installed)
# and runs the suite there.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/setup.sh"
# Unformatted sources and an #include that goes up the layer order fail the run before anything is built.
(cd "$root" && git ls-files '*.cpp' '*.h' | xargs -P "$(nproc)" -n 40 clang-format --dry-run -Werror)
python3 "$root/scripts/check_layers.py" "$root"
# Jobs for the build, the tests without a display and the display tests (the two test runs go side by
# side, below): two more than cores each, as Ninja would choose. Continuous integration runs on shared
# machines, where other work keeps the cores busy and the scheduler shares them out by running process:
# there the build runs four jobs a core and the tests three, which keeps the run's share of a busy
# machine (on an idle one they cost only memory, so at most one job to each 600 MB available, the two
# test runs counted together).
build_jobs="$(($(nproc) + 2))"
jobs="$(($(nproc) + 2))"
display_jobs="$(($(nproc) + 2))"
if [ "${OSTRAVEL_CI:-0}" = 1 ]; then
    build_jobs="$(($(nproc) * 4))"
    jobs="$(($(nproc) * 3))"
    memory_jobs="$(awk '/^MemAvailable:/ { print int($2 / 600000) }' /proc/meminfo)"
    if [ "${memory_jobs:-0}" -ge 1 ]; then
        [ "$build_jobs" -gt "$memory_jobs" ] && build_jobs="$memory_jobs"
        if [ $((jobs + display_jobs)) -gt "$memory_jobs" ]; then
            display_jobs=$((memory_jobs / 3))
            [ "$display_jobs" -lt 1 ] && display_jobs=1
            jobs=$((memory_jobs - display_jobs))
            [ "$jobs" -lt 1 ] && jobs=1
        fi
    fi
fi
export BUILD_JOBS="${BUILD_JOBS:-$build_jobs}"
# In continuous integration (OSTRAVEL_CI=1, set by .ci/run) the benchmarks are left out: nothing measures
# them there, and a developer's ./test.sh builds them with the build's optimisation. The code is built as
# everywhere else (-O2, NDEBUG) but without debug information, which costs a fifth of the compile time
# and more of the link on a two-core machine and serves nobody there.
bench_options=()
[ "${OSTRAVEL_CI:-0}" = 1 ] && bench_options=(-DOSTRAVEL_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")
if [ "${1:-}" = "--sanitize" ]; then
    export BUILD_DIR="${BUILD_DIR:-$root/build-asan}"
    # Built with clang where it is installed (scripts/setup.sh installs it): its UBSan also checks
    # pointer arithmetic on arrays of known size, so a pointer formed before or past its array is
    # reported, which g++ has no check for. CXX, when set, chooses the compiler instead.
    compiler_options=()
    if [ -z "${CXX:-}" ] && command -v clang++ >/dev/null 2>&1; then
        compiler_options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
        # A build folder set up with another compiler is set up anew: CMake would start its cache again
        # for the new compiler and drop the other options given with it.
        cache="$BUILD_DIR/CMakeCache.txt"
        if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$cache"; then
            rm -rf "$cache" "$BUILD_DIR/CMakeFiles"
        fi
    fi
    "$root/scripts/build.sh" "${compiler_options[@]}" -DOSTRAVEL_SANITIZE=ON -DOSTRAVEL_BENCH=OFF
else
    "$root/scripts/build.sh" "${bench_options[@]}"
fi
build="${BUILD_DIR:-$root/build}"
cd "$build"
status=0
# Display tests get a real X server of their own and run beside the tests without one: the display tests
# that drive the X server itself (the editor's window through xdotool) run alone among the display tests,
# and while they do, the other tests keep the cores busy. Their report is printed when both runs have
# ended. Under the sanitizers they keep every memory check but not the leak report: Mesa's software
# driver leaves a few blocks allocated and is unloaded before the report, so no suppression can name it
# (the other tests keep the leak report).
display_env=()
[ "${1:-}" = "--sanitize" ] && display_env=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
# A test that runs out of time is run once more before it counts as failed: on a machine whose other work
# starves the run, a test of twenty seconds can pass its two minutes without any fault of its own, while a
# test that hangs still fails (after its second time-out). A test that fails any other way is not repeated.
repeat_options=(--repeat after-timeout:2)
display_pid=""
tests_pid=""
circles_pid=""
fuzz_pid=""
display_log="$build/display-tests.log"
# Both test runs go on in the background so that a stop reaches them at once: ctest ends its running
# tests when told to stop, and xvfb-run ends its X server once its ctest has gone.
stop_tests() {
    local pid
    for pid in $tests_pid $display_pid $circles_pid $fuzz_pid; do
        pkill -TERM -P "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    done
}
trap 'stop_tests; exit 143' TERM
trap 'stop_tests; exit 130' INT
if ctest -N -L display | grep -q "Total Tests: [1-9]"; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "${display_env[@]}" ctest --output-on-failure "${repeat_options[@]}" \
        -j "$display_jobs" -L display \
        >"$display_log" 2>&1 &
    display_pid=$!
fi
# Two modules that include or call each other fail the run too, in every folder with C++ modules
# (engine/*, editor/*, game/, script/, app/, tools/*; read from the built objects while the tests run).
circles_log="$build/circles.log"
python3 "$root/scripts/find_circles.py" "$build" >"$circles_log" 2>&1 &
circles_pid=$!
# The fuzzers' entry points are built with clang into build-fuzz/ and each runs a few seconds on its seeds,
# beside the tests (one compile job a core: the tests keep their share), so that one that stops compiling
# or a reader that fails on its seeds fails the run. The sanitizer run leaves them to the plain one.
fuzz_log="$build/fuzz.log"
if [ "${1:-}" != "--sanitize" ]; then
    BUILD_JOBS="$(nproc)" FUZZ_BUILD_DIR="$root/build-fuzz" "$root/scripts/fuzz_check.sh" >"$fuzz_log" 2>&1 &
    fuzz_pid=$!
fi
# Tests that reach a message box or a fatal exit must not find a display, or they would block. Their
# report is shown as it comes and kept, for the summary of repeated tests at the end.
tests_log="$build/tests.log"
(
    env -u DISPLAY ctest --output-on-failure "${repeat_options[@]}" -j "$jobs" -LE display 2>&1 | tee "$tests_log"
    exit "${PIPESTATUS[0]}"
) &
tests_pid=$!
wait "$tests_pid" || status=1
tests_pid=""
if ! wait "$circles_pid"; then
    cat "$circles_log"
    status=1
fi
circles_pid=""
if [ -n "$fuzz_pid" ]; then
    if ! wait "$fuzz_pid"; then
        cat "$fuzz_log"
        status=1
    fi
    fuzz_pid=""
fi
if [ -n "$display_pid" ]; then
    display_status=0
    wait "$display_pid" || display_status=$?
    display_pid=""
    cat "$display_log"
    [ "$display_status" -eq 0 ] || status=1
fi
# A test that passed only on its second run, after its first timed out, passes the run, but is named here:
# an occasional hang is a fault to look into, not noise.
logs=()
for log in "$tests_log" "$display_log"; do [ -f "$log" ] && logs+=("$log"); done
repeated="$(awk '
    match($0, /Test +#[0-9]+: [^ ]+ /) {
        name = substr($0, RSTART, RLENGTH); sub(/Test +#[0-9]+: /, "", name); sub(/ $/, "", name)
        if ($0 ~ /\*\*\*Timeout/) timedout[name] = 1
        else if ($0 ~ / Passed +[0-9.]+ sec/ && (name in timedout)) passed[name] = 1
    }
    END { for (n in passed) print n }' "${logs[@]}" /dev/null | sort | paste -sd ' ' - || true)"
if [ -n "$repeated" ]; then
    echo "Passed only when run again after a time-out: $repeated"
else
    echo "No test needed a second run after a time-out."
fi
exit $status
