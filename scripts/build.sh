#!/usr/bin/env bash
# Configures and builds the project into a build folder.
#   scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
# CORVANE_BUILD_TARGETS, when set, names the targets to build instead of all of them.
# Warnings are errors when CI is set (as it is in CI runs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$root/build"}
shift || true

werror=OFF
if [[ -n "${CI:-}" ]]; then werror=ON; fi

cmake -S "$root" -B "$build_dir" -G Ninja -DCORVANE_WERROR="$werror" "$@" >/dev/null
targets=()
if [[ -n "${CORVANE_BUILD_TARGETS:-}" ]]; then targets=(--target ${CORVANE_BUILD_TARGETS}); fi
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
