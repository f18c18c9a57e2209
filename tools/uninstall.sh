#!/bin/sh
# Removes what `cmake --install` puts under PREFIX (and DESTDIR): the files are
# listed by installing into a scratch folder, so the list is the one of these
# settings, whatever was installed before. Then the folders that install.sh
# created, once empty, and the project's own folders, once empty; a folder
# that existed before the install stays.
# Usage: uninstall.sh BUILD_DIR PREFIX   (DESTDIR from the environment)
set -eu
build=$1 prefix=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$stage" && find . \( -type f -o -type l \) -print) | while read -r file; do
    target="${DESTDIR:-}/${file#./}"
    if [ -e "$target" ] || [ -L "$target" ]; then
        rm -f "$target"
        echo "-- Removed: $target"
    fi
done
record="$build/installed-folders-$(printf '%s|%s' "${DESTDIR:-}" "$prefix" | cksum | cut -d' ' -f1)"
{
    [ -f "$record" ] && cat "$record"
    for own in lib/zur lib/lv2/zur.lv2 share/doc/zur; do echo "${DESTDIR:-}$prefix/$own"; done
} | sort -ru | while read -r folder; do
    # Deepest first: a folder is empty once those inside it are gone.
    if [ -d "$folder" ] && rmdir "$folder" 2>/dev/null; then
        echo "-- Removed folder: $folder"
    fi
done
rm -f "$record"
