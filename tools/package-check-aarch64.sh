#!/bin/sh
# Checks build-aarch64/zur_<version>_arm64.deb without installing it (this
# machine is not arm64): the architecture field, what it depends on, and
# that it holds the module and the LV2 bundle, both arm64 binaries.
set -eu
deb=$(ls build-aarch64/zur_*_arm64.deb)
test "$(dpkg-deb -f "$deb" Architecture)" = arm64
dpkg-deb -f "$deb" Depends | grep -q "libc6"
expected="./usr/lib/lv2/zur.lv2/manifest.ttl ./usr/lib/lv2/zur.lv2/zur.ttl \
./usr/lib/lv2/zur.lv2/zur_lv2.so ./usr/lib/zur/zur.so ./usr/share/doc/zur/changelog.gz \
./usr/share/doc/zur/copyright"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort | tr '\n' ' ')
if [ "$files" != "$expected " ]; then
    echo "package-check-aarch64: $deb holds: $files"
    exit 1
fi
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for binary in usr/lib/zur/zur.so usr/lib/lv2/zur.lv2/zur_lv2.so; do
    # The ELF machine field, bytes 18 and 19: 183 (0xB7) is AArch64.
    machine=$(od -An -t u2 -j 18 -N 2 "$unpacked/$binary" | tr -d ' ')
    if [ "$machine" != 183 ]; then
        echo "package-check-aarch64: $binary is not an AArch64 binary (machine $machine)"
        exit 1
    fi
done
echo "package-check-aarch64: $deb is an arm64 package with the module and the LV2 bundle"
