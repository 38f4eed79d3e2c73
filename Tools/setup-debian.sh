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

# A fresh Debian machine often runs its automatic updates first: wait for
# them to let go of the package manager's locks, a few minutes at most.
LOCK_WAIT=300 # seconds
LOCKS="/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock"

# True while some process holds one of the locks open (fuser, of psmisc,
# may be missing: apt's own lock timeout below still waits then).
locks_held() {
    command -v fuser >/dev/null 2>&1 || return 1
    # shellcheck disable=SC2086
    $AS_ROOT fuser $LOCKS >/dev/null 2>&1
}

wait_for_locks() {
    waited=0
    while locks_held; do
        if [ "$waited" -ge "$LOCK_WAIT" ]; then
            echo "setup-debian.sh: another package manager (on a fresh system usually the automatic updates) has held the dpkg lock for $LOCK_WAIT s; let it finish, then run this script again." >&2
            exit 1
        fi
        if [ "$waited" -eq 0 ]; then
            echo "setup-debian.sh: another package manager holds the dpkg lock; waiting for it (at most $LOCK_WAIT s)..." >&2
        fi
        sleep 5
        waited=$((waited + 5))
    done
}

apt_get() {
    wait_for_locks
    if ! $AS_ROOT env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" "$@"; then
        echo "setup-debian.sh: apt-get $1 failed (see above; a dpkg lock still held after $LOCK_WAIT s is one cause)." >&2
        exit 1
    fi
}

export DEBIAN_FRONTEND=noninteractive
apt_get update
# shellcheck disable=SC2086
apt_get install -y --no-install-recommends $PACKAGES
