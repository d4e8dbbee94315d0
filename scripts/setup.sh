#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and tests with. Idempotent: it runs
# apt-get update and install only when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates gzip
  libssl-dev zlib1g-dev nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  # The keychain and the device store (qtkeychain loads libsecret at run time), and a real Secret
  # Service for their tests.
  qtkeychain-qt6-dev libsecret-1-0 libsqlite3-dev gnome-keyring dbus-daemon
  # The chat socket.
  qt6-websockets-dev
  # corvane-devservice: the chat service over HTTPS and WebSocket on loopback.
  qt6-httpserver-dev
  # Update archives (app/platform).
  libarchive-dev
  # The app lock's owner check over PAM (app/platform); the login item's tests validate the
  # autostart entry; the run command registers the program for its links (xdg-mime).
  libpam0g-dev desktop-file-utils xdg-utils
  # The look (app/look): room artwork in SVG, the locale's date patterns, the interface glyphs.
  qt6-svg-dev libicu-dev fonts-material-design-icons-iconfont
  # The in-app preview of a PDF attachment, as pages, and its renderer's network filter
  # (app/desktop/conversation).
  qt6-pdf-dev libseccomp-dev
  # The emoji of the pickers and reactions (app/desktop), in colour.
  fonts-noto-color-emoji
  # The link QR code of the keys sheet (app/desktop/lock), and reading it back in its tests.
  libqrencode-dev libzbar-dev
  # The build's own speed: a compiler cache and a faster linker.
  ccache mold
)
# The fuzz targets need clang with libFuzzer; scripts/fuzz.sh asks for these.
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi

# One query for every package: a repeat run of the run command checks them in a blink.
declare -A installed=()
while read -r package status; do
  if [[ "$status" == ii ]]; then installed[$package]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  if [[ -z "${installed[$package]:-}" ]]; then missing+=("$package"); fi
done

if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi
