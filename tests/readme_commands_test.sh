#!/bin/sh
# The README's commands for the host program run as written: each line of
# its example block, and the automation example with the file it shows, in a
# scratch folder whose build/ holds the built plughost and module, with
# in.wav and in.flac beside them. aplay, which needs a sound card, is a
# stand-in that checks it is given WAV audio.
# Usage: readme_commands_test.sh README PLUGHOST MODULE
set -eu
readme=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/build" "$scratch/bin"
ln -s "$2" "$scratch/build/plughost"
ln -s "$3" "$scratch/build/zur.so"
cat >"$scratch/bin/aplay" <<'STUB'
#!/bin/sh
head -c 4 | grep -q RIFF || { echo "aplay: not WAV audio" >&2; exit 1; }
cat >/dev/null
STUB
chmod +x "$scratch/bin/aplay"
cd "$scratch"
build/plughost render build/zur.so --seconds 3 -q -o in.wav
build/plughost render build/zur.so --seconds 3 -q -o in.flac

# The lines of the first block of kind $2 after the line $1 starts, with
# continued lines joined.
block() {
    awk -v start="$1" -v kind="$2" '
        index($0, start) == 1 { found = 1; next }
        found && !inside && $0 == "```" kind { inside = 1; next }
        inside && $0 == "```" { exit }
        inside { if (sub(/\\$/, "")) { held = held $0; next } print held $0; held = "" }
    ' "$readme"
}

run_block() {
    commands=$(block "$1" sh)
    [ -n "$commands" ] || { echo "no commands after '$1' in $readme"; exit 1; }
    printf '%s\n' "$commands" | while IFS= read -r command; do
        if ! PATH="$scratch/bin:$PATH" sh -c "set -e; $command" >output.txt 2>&1; then
            echo "README command failed: $command"
            cat output.txt
            exit 1
        fi
        echo "ran: $command"
    done
}

run_block '## The host program'
block 'The automation file has one event per line' '' >moves.txt
[ -s moves.txt ] || { echo "no automation example in $readme"; exit 1; }
run_block 'wrong. This file, `moves.txt`'
test -s moved.wav
echo "every command of the host program's examples ran as written"
