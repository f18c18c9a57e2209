#!/bin/sh
# Installs what the build holds under PREFIX (and DESTDIR), and notes which
# folders did not exist before, so that uninstall.sh can remove them again
# once they are empty, and never a folder that was there before.
# Usage: install.sh BUILD_DIR PREFIX   (DESTDIR from the environment)
set -eu
build=$1 prefix=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
record="$build/installed-folders-$(printf '%s|%s' "${DESTDIR:-}" "$prefix" | cksum | cut -d' ' -f1)"
: >"$record.new"
(cd "$stage" && find . -mindepth 1 -type d -print) | sort | while read -r folder; do
    target="${DESTDIR:-}/${folder#./}"
    [ -d "$target" ] || echo "$target" >>"$record.new"
done
DESTDIR="${DESTDIR:-}" cmake --install "$build" --prefix "$prefix" --strip
# Folders created by an earlier install stay on the list.
cat "$record.new" "$record" 2>/dev/null | sort -u >"$record.all" || true
mv "$record.all" "$record"
rm -f "$record.new"
