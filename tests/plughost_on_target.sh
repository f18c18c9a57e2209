#!/bin/sh
# plughost on the machine it was built for, under the emulator in a cross
# build: it answers its version, reads the module's record, passes every
# category of validate, and renders the samples every build renders (a
# committed checksum of the output file, the same on every platform).
# Arguments: EMULATOR (empty for a native build) PLUGHOST MODULE CHECKSUMS
set -eu
emulator=$1 plughost=$2 module=$3 checksums=$4
run() {
    # shellcheck disable=SC2086
    $emulator "$plughost" "$@"
}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() {
    echo "plughost_on_target: $*" >&2
    exit 1
}

run --version | grep -q '^plughost [0-9]' || fail "no version"
run info "$module" >"$out/info.txt" || fail "info failed"
grep -q "'Fres'" "$out/info.txt" || fail "info shows no Fres: $(cat "$out/info.txt")"
# Every category that judges correctness passes. The real-time budget judges
# speed: under an emulator on a busy machine a block can take longer than it
# lasts, so its warning is taken here (the native run holds it), and no call
# counts as hung before ten minutes.
run validate --timeout 600 "$module" >"$out/validate.txt" 2>&1 || fail "validate failed: $(cat "$out/validate.txt")"
if grep -E '^(WARN|FAIL) ' "$out/validate.txt" | grep -qv '^WARN  real-time budget '; then
    fail "$(cat "$out/validate.txt")"
fi
tail -n 1 "$out/validate.txt" | grep -Eq '^[0-9]+ passed(, 1 warning)?(, [0-9]+ skipped)?$' || fail "$(cat "$out/validate.txt")"

# Each line of the checksums file: the checksum, then the render's options.
while read -r expected options; do
    case $expected in '#'* | '') continue ;; esac
    # shellcheck disable=SC2086
    run render "$module" $options -o "$out/render.wav" -q || fail "render $options failed"
    actual=$(sha256sum "$out/render.wav" | cut -d ' ' -f 1)
    [ "$actual" = "$expected" ] || fail "render $options: checksum $actual, expected $expected"
done <"$checksums"
echo "plughost_on_target: version, info, validate and renders as expected"
