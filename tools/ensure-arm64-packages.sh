#!/bin/sh
# Makes sure Debian's arm64 packages named are installed beside the build
# machine's own (multiarch): as root it adds the arm64 architecture to dpkg
# when it is missing, then installs them; otherwise it names what to run.
set -eu
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "The 64-bit ARM build needs Debian's arm64 libraries beside this machine's:" >&2
        echo "  sudo dpkg --add-architecture arm64 && sudo apt-get update" >&2
        echo "  sudo apt-get install -y$(printf ' %s:arm64' "$@")" >&2
        exit 1
    fi
    echo "Adding the arm64 architecture to dpkg (its libraries install beside the amd64 ones)"
    dpkg --add-architecture arm64
    apt-get update -qq
fi
packages=""
for p in "$@"; do packages="$packages $p:arm64"; done
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/ensure-packages.sh" $packages
