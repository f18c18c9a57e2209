#!/bin/sh
# Installs a folder's npm packages exactly as its package-lock.json lists
# them (npm ci), unless its node_modules already holds them. Where the
# machine has no npm, Node.js and npm come from Debian.
set -eu
dir=$1
command -v npm >/dev/null 2>&1 || sh "$(dirname "$0")/ensure-packages.sh" nodejs npm
installed="$dir/node_modules/.package-lock.json"
if [ -f "$installed" ] && [ ! "$dir/package-lock.json" -nt "$installed" ]; then exit 0; fi
cd "$dir" && npm ci --no-audit --no-fund
