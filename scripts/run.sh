#!/usr/bin/env bash
# Sets up the machine, builds everything and starts the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh
scripts/build.sh "$root/build"

echo
echo "Corvane Chat: the core and the application's libraries are built (build/)."
echo "The desktop window is not there yet, so there is nothing to launch."
