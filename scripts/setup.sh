#!/usr/bin/env bash
# Installs the system packages the build, the tests and the demo need. Quiet and idempotent:
# when every package is present it does nothing at all (no apt-get update, no network).
# `setup.sh --list` prints the list instead (scripts/test-arm64.sh takes the libraries from it).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libluajit-5.1-dev zlib1g-dev libssl-dev libcurl4-openssl-dev
  librapidxml-dev libtinyxml2-dev rapidjson-dev libopencore-amrnb-dev
  libpng-dev libjpeg62-turbo-dev libfreetype-dev fonts-dejavu-core fonts-wqy-microhei libglm-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libglfw3-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev curl python3
  libzip-dev libdeflate-dev libstb-dev openssl ogre-1.12-tools libassimp-dev libbullet-dev
  g++-aarch64-linux-gnu qemu-user
)
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
