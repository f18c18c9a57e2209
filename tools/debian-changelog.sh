#!/bin/sh
# Writes CHANGELOG.md in the form Debian keeps a package's changes in
# (usr/share/doc/PACKAGE/changelog.gz of a native package): an entry per
# version, each paragraph of it an item wrapped to 78 columns, the date from
# the version's heading, "(YYYY-MM-DD)"; a version not yet released is
# UNRELEASED, dated SOURCE_DATE_EPOCH or now.
# Usage: debian-changelog.sh CHANGELOG.md MAINTAINER OUTPUT.gz
set -eu
changes=$1 maintainer=$2 output=$3
now=$(date -u -R ${SOURCE_DATE_EPOCH:+-d "@$SOURCE_DATE_EPOCH"})
awk -v maintainer="$maintainer" -v now="$now" '
function flush(   words, n, i, line, prefix) {
    if (item == "") return
    gsub(/\*\*/, "", item)
    n = split(item, words, " ")
    line = "  *"
    for (i = 1; i <= n; ++i) {
        if (length(line) + 1 + length(words[i]) > 78 && line !~ /^ *\*?$/) {
            print line
            line = "   "
        }
        line = line " " words[i]
    }
    print line
    item = ""
}
function close_entry() {
    flush()
    if (version != "") {
        print ""
        print " -- " maintainer "  " date
        print ""
    }
}
/^## / {
    close_entry()
    version = $2
    if (match($0, /\([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)/)) {
        day = substr($0, RSTART + 1, 10)
        cmd = "date -u -R -d " day " 2>/dev/null"
        cmd | getline date
        close(cmd)
        distribution = "unstable"
    } else {
        date = now
        distribution = "UNRELEASED"
    }
    print "zur (" version ") " distribution "; urgency=medium"
    print ""
    next
}
version == "" { next }
/^[ \t]*$/ { flush(); next }
/^- / { flush(); item = substr($0, 3); next }
{ sub(/^[ \t]+/, ""); item = (item == "" ? $0 : item " " $0) }
END { close_entry() }
' "$changes" | gzip -9 -n >"$output"
