#!/usr/bin/env bash
# Installs the Debian packages that building and testing need (idempotent); `deps.sh bench` adds what only
# the benchmarks' references use.
set -euo pipefail
pkgs=(cmake ninja-build ccache g++ clang libclang-rt-14-dev lld clang-format
      libsqlite3-dev libicu-dev libgsl-dev libasound2-dev qt6-base-dev qt6-multimedia-dev fonts-liberation2 python3-fonttools
      libgtest-dev libgmock-dev libbenchmark-dev libcminpack-dev zlib1g-dev xvfb xauth poppler-utils
      unifont fonts-dejavu-core libfreetype-dev libx11-dev dosfstools mtools desktop-file-utils x11-utils x11-apps xdotool)
[ "${1:-}" != bench ] || pkgs+=(libfftw3-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
