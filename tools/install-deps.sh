#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
set -e
pkgs="cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libpng-dev pkg-config
      g++-arm-linux-gnueabihf qemu-user dosfstools tmux
      fuse-emulator-utils pasmo iproute2 hdparm mtools edid-decode sg3-utils parted unadf"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
