#!/usr/bin/env bash
# Installs the Debian packages the builds, tests and the main job need. Idempotent: packages
# already present are not touched, and apt is not consulted at all when nothing is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    clang llvm libclang-rt-14-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev libssl-dev
    mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    wine wine64
    xvfb x11-utils x11-apps xdotool imagemagick fontconfig fonts-noto-cjk fonts-dejavu-core
    clang-format
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "install-deps: installing ${missing[*]}"
    SUDO=""
    if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The posix-thread flavour of the cross compiler must be the one CMake finds.
command -v x86_64-w64-mingw32-g++-posix >/dev/null
