#!/bin/sh
# Installs into a scratch DESTDIR under PREFIX /usr and /usr/local as the
# install target does: exactly the files the README lists, where it says;
# then the uninstall script with the same settings leaves none of them, and
# removes every folder the install created, but not one that was there
# before (here PREFIX/share/man, with a file of someone else's in it).
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -eu
source=$1 build=$2
for prefix in /usr /usr/local; do
    stage=$(mktemp -d)
    mkdir -p "$stage$prefix/share/man"
    DESTDIR=$stage sh "$source/tools/install.sh" "$build" "$prefix" >/dev/null
    files=$(cd "$stage" && find . \( -type f -o -type l \) | sort | tr '\n' ' ')
    p=".$prefix"
    expected="$p/bin/plughost $p/lib/lv2/zur.lv2/manifest.ttl $p/lib/lv2/zur.lv2/presets.ttl \
$p/lib/lv2/zur.lv2/zur.ttl $p/lib/lv2/zur.lv2/zur_lv2.so $p/lib/lv2/zur.lv2/zur_lv2_ui.so \
$p/lib/lv2/zur.lv2/zur_ui.ttl $p/lib/zur/zur.so $p/share/bash-completion/completions/plughost \
$p/share/doc/zur/changelog.gz $p/share/doc/zur/copyright $p/share/man/man1/plughost.1.gz "
    if [ "$files" != "$expected" ]; then
        echo "installed under $prefix: $files"
        echo "expected: $expected"
        exit 1
    fi
    "$stage$prefix/bin/plughost" info "$stage$prefix/lib/zur/zur.so" >/dev/null
    DESTDIR=$stage sh "$source/tools/uninstall.sh" "$build" "$prefix" >/dev/null
    left=$(cd "$stage" && find . -mindepth 1 | sort | tr '\n' ' ')
    # The folders that were there before the install, and nothing else.
    before=$(echo "$prefix/share/man" | awk -F/ '{p="."; for (i = 2; i <= NF; i++) {p = p "/" $i; printf "%s ", p}}')
    if [ "$left" != "$before" ]; then
        echo "left after uninstall under $prefix: $left"
        echo "expected: $before"
        exit 1
    fi
    rm -rf "$stage"

    # Installed from one build folder, removed with another that never
    # installed (a fresh clone, a new build): no files are left, nor the
    # project's own folders, although only the first knows which others
    # the install created.
    stage=$(mktemp -d)
    DESTDIR=$stage sh "$source/tools/install.sh" "$build" "$prefix" >/dev/null
    # What the install recorded in its build folder, the other never saw.
    rm "$build/installed-folders-$(printf '%s|%s' "$stage" "$prefix" | cksum | cut -d' ' -f1)"
    DESTDIR=$stage sh "$source/tools/uninstall.sh" "$build" "$prefix" >/dev/null
    left=$(cd "$stage" && find . \( -type f -o -type l \) | sort | tr '\n' ' ')
    for own in lib/zur lib/lv2/zur.lv2 share/doc/zur; do
        [ -e "$stage$prefix/$own" ] && left="$left $prefix/$own"
    done
    if [ -n "$left" ]; then
        echo "left after an uninstall that did not install, under $prefix: $left"
        exit 1
    fi
    rm -rf "$stage"
done
