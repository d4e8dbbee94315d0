#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test; then builds the core again under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs its tests there too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh

jobs=$(nproc)
echo "== build"
scripts/build.sh "$root/build"
echo "== tests"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs"

echo "== build (AddressSanitizer, UndefinedBehaviorSanitizer)"
scripts/build.sh "$root/build-sanitize" -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF
echo "== core tests under the sanitizers"
source scripts/sanitizer_options.sh
ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$jobs"
