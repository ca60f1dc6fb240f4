#!/usr/bin/env bash
# Installs the Debian packages the project needs, asking apt only when one is
# missing; as an ordinary user through sudo.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev nlohmann-json3-dev
  qt6-base-dev qt6-multimedia-dev libqt6multimedia6
  pulseaudio pulseaudio-utils
  libsndfile1-dev libsoxr-dev
  clang libclang-rt-14-dev llvm-14
  man-db groff-base
  strace
  fonts-wine
  xvfb xdotool x11-utils openbox desktop-file-utils appstream bash-completion
  sound-theme-freedesktop
  qt6-wayland
  dpkg-dev file lintian mmdebstrap
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  as_root=()
  if ((EUID != 0)); then
    if ! command -v sudo >/dev/null; then
      echo "Missing packages: ${missing[*]}; installing them needs root (run this as root or install sudo)." >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  echo "Installing with apt-get${as_root:+ through sudo}: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
