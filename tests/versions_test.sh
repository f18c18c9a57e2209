#!/bin/sh
# One version everywhere: the project's, set in CMakeLists.txt, is the one
# plughost, the LV2 description, the web package, the changelog's newest
# entry and the README give.
# Usage: versions_test.sh SOURCE_DIR PLUGHOST LV2_TTL
set -eu
source=$1
version=$(sed -n 's/^project(zur VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in $source/CMakeLists.txt"; exit 1; }
fail() {
    echo "versions: $1 says $2, the project $version"
    exit 1
}
said=$("$2" --version)
[ "$said" = "plughost $version" ] || fail "plughost --version" "$said"
minor=$(sed -n 's/.*lv2:minorVersion \([0-9]*\) ;.*/\1/p' "$3")
micro=$(sed -n 's/.*lv2:microVersion \([0-9]*\) ;.*/\1/p' "$3")
[ "1.$minor.$micro" = "$version" ] || fail "$3" "1.$minor.$micro"
for file in web/package.json web/package-lock.json; do
    # The package's own version: the first in the file, and in the lock file
    # the root package's too.
    for said in $(grep -m 2 '"version":' "$source/$file" | sed 's/.*"version": "\([^"]*\)".*/\1/'); do
        [ "$said" = "$version" ] || fail "$file" "$said"
    done
done
said=$(sed -n 's/^## \([0-9.]*\).*/\1/p' "$source/CHANGELOG.md" | head -n 1)
[ "$said" = "$version" ] || fail "CHANGELOG.md" "$said"
grep -q "the version is $version, set once in \`CMakeLists.txt\`" "$source/README.md" ||
    fail "README.md" "$(grep -o 'the version is [0-9.]*' "$source/README.md")"
echo "every place gives version $version"
