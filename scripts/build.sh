#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default build/) with Ninja. Extra arguments go to CMake.
# BUILD_TARGETS (space-separated) builds only those targets; by default every target is built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
# BUILD_JOBS compile jobs at once; by default two more than cores, as Ninja would choose: a compiler
# waiting on the disk leaves no core idle.
cmake --build "$build" -j "${BUILD_JOBS:-$(($(nproc) + 2))}" "${targets[@]}"
