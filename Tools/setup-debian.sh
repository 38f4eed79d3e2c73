#!/bin/sh
# Installs what Korvex needs to build, play and test on Debian 12.
# Run it as root, or as a user who may use sudo.
set -eu

PACKAGES="cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
libsdl2-dev libepoxy-dev libbullet-dev libenet-dev nlohmann-json3-dev \
libturbojpeg0-dev libpng-dev libfreetype-dev fonts-dejavu-core \
clang libclang-rt-14-dev \
libegl-mesa0 libgl1-mesa-dri"

if [ "$(id -u)" -eq 0 ]; then
    AS_ROOT=""
else
    AS_ROOT="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
$AS_ROOT env DEBIAN_FRONTEND=noninteractive apt-get update
# shellcheck disable=SC2086
$AS_ROOT env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $PACKAGES
