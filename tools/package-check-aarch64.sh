#!/bin/sh
# Checks build-aarch64/zur_<version>_arm64.deb without installing it (this
# machine is not arm64): the architecture field, what it depends on, that it
# holds the module, the LV2 bundle and plughost, all arm64 binaries, and that
# the packaged plughost runs under qemu-aarch64 and reads the packaged module.
set -eu
deb=$(ls build-aarch64/zur_*_arm64.deb)
fail() {
    echo "package-check-aarch64: $*"
    exit 1
}
test "$(dpkg-deb -f "$deb" Architecture)" = arm64 || fail "$deb is not an arm64 package"
# Debian's checks of a package: no error and no warning (the hardening of
# every binary, the changelog's form, the layout); what else it notes is shown.
notes=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian finds errors or warnings in $deb:
$notes"
echo "$notes" | grep -v 'running with root privileges' || true
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libsndfile1 libsoxr0; do
    case ", $depends" in
        *", $library "*) ;;
        *) fail "$deb does not depend on $library: $depends" ;;
    esac
done
expected="./usr/bin/plughost ./usr/lib/lv2/zur.lv2/manifest.ttl ./usr/lib/lv2/zur.lv2/presets.ttl \
./usr/lib/lv2/zur.lv2/zur.ttl ./usr/lib/lv2/zur.lv2/zur_lv2.so ./usr/lib/zur/zur.so \
./usr/share/bash-completion/completions/plughost ./usr/share/doc/zur/changelog.gz \
./usr/share/doc/zur/copyright ./usr/share/man/man1/plughost.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort | tr '\n' ' ')
[ "$files" = "$expected " ] || fail "$deb holds: $files"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for binary in usr/lib/zur/zur.so usr/lib/lv2/zur.lv2/zur_lv2.so usr/bin/plughost; do
    # The ELF machine field, bytes 18 and 19: 183 (0xB7) is AArch64.
    machine=$(od -An -t u2 -j 18 -N 2 "$unpacked/$binary" | tr -d ' ')
    [ "$machine" = 183 ] || fail "$binary is not an AArch64 binary (machine $machine)"
done
info=$(qemu-aarch64 -L / "$unpacked/usr/bin/plughost" info "$unpacked/usr/lib/zur/zur.so")
case $info in
    *"'Fres'"*) ;;
    *) fail "the packaged plughost does not read the packaged module: $info" ;;
esac
echo "package-check-aarch64: $deb is an arm64 package with the module, the LV2 bundle and plughost"
echo "  Depends: $depends"
