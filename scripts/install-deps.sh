#!/usr/bin/env bash
# Installs the Debian packages the project needs, asking apt only when one is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev
  qt6-base-dev qt6-multimedia-dev libqt6multimedia6
  pulseaudio pulseaudio-utils
  libsndfile1-dev libsoxr-dev
  clang libclang-rt-14-dev
  man-db groff-base
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
