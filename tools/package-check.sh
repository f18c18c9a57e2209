#!/bin/sh
# Checks build/zur_<version>_<arch>.deb as a user meets it: its contents, then
# installed with dpkg, the installed plughost run on the installed module and
# the installed LV2 bundle found by LV2 hosts; then the package is removed
# (not purged) and nothing of it stays, not even its record in dpkg, so the
# machine is as it was. Refuses to run where a zur package is installed.
set -eu
deb=$(ls build/zur_*_*.deb)
expected="./usr/bin/plughost ./usr/lib/lv2/zur.lv2/manifest.ttl ./usr/lib/lv2/zur.lv2/presets.ttl \
./usr/lib/lv2/zur.lv2/zur.ttl ./usr/lib/lv2/zur.lv2/zur_lv2.so ./usr/lib/lv2/zur.lv2/zur_lv2_ui.so \
./usr/lib/lv2/zur.lv2/zur_ui.ttl ./usr/lib/zur/zur.so ./usr/share/bash-completion/completions/plughost \
./usr/share/doc/zur/changelog.gz ./usr/share/doc/zur/copyright ./usr/share/man/man1/plughost.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort | tr '\n' ' ')
if [ "$files" != "$expected " ]; then
    echo "package-check: $deb holds: $files"
    exit 1
fi
# Debian's checks of a package: no error and no warning (the hardening of
# every binary, the changelog's form, the layout); what else it notes is shown.
notes=$(lintian --fail-on error,warning "$deb" 2>&1) || {
    echo "package-check: lintian finds errors or warnings in $deb:"
    echo "$notes"
    exit 1
}
echo "$notes" | grep -v 'running with root privileges' || true
if dpkg-query -W zur >/dev/null 2>&1; then
    echo "package-check: a zur package is installed here already; not touching it"
    exit 1
fi
trap 'dpkg --purge zur >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb"
version=$(dpkg-deb -f "$deb" Version)
test "$(/usr/bin/plughost --version)" = "plughost $version"
/usr/bin/plughost info /usr/lib/zur/zur.so
/usr/bin/plughost validate /usr/lib/zur/zur.so
lv2ls 2>/dev/null | grep -qx urn:zur-effects:zur
man -w plughost >/dev/null
test "$(dpkg-deb -f "$deb" Recommends)" = bash-completion
zcat /usr/share/doc/zur/changelog.gz | grep -q "^zur ($version) "
grep -q "^License: Expat" /usr/share/doc/zur/copyright
dpkg --remove zur
trap - EXIT
if dpkg-query -W -f='${Status}' zur >/dev/null 2>&1; then
    echo "package-check: after removal dpkg still knows zur: $(dpkg-query -W -f='${Status}' zur)"
    exit 1
fi
for left in /usr/bin/plughost /usr/lib/zur /usr/lib/lv2/zur.lv2 /usr/share/man/man1/plughost.1.gz \
            /usr/share/bash-completion/completions/plughost /usr/share/doc/zur; do
    if [ -e "$left" ]; then
        echo "package-check: $left is still there after the package was removed"
        exit 1
    fi
done
echo "package-check: $deb installed, used and removed without a trace"
