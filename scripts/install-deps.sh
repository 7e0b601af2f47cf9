#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with, and gets the source package
# of LuaJIT that the build compiles. Safe to run again: it asks apt only for what is missing, and
# refreshes the package lists only then.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build and test tools
  g++ cmake ninja-build pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libegl-mesa0 libegl-dev libssl-dev openssl python3
  # the desktop's link openers, with which the tests open brivel: links as a browser would
  xdg-utils libglib2.0-bin
  # libFuzzer for the fuzz targets of the file readers (BRIVEL_BUILD_FUZZERS)
  clang
  # dpkg-source, make and patch: the build compiles LuaJIT from its Debian source package
  dpkg-dev
  # libraries and data
  libbullet-dev libimgui-dev nlohmann-json3-dev libopenal-dev
  libsndfile1-dev libtinygltf-dev libstb-dev libglfw3-dev libsodium-dev libenet-dev
  libepoxy-dev libcurl4-openssl-dev libfreetype-dev zlib1g-dev fonts-lato fonts-dejavu-core
  # X11: the launcher cuts its window's corners with the Shape extension; tests reach windows
  libx11-dev libxext-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

scripts/get-luajit-source.sh
