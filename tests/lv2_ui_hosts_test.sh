#!/bin/sh
# Debian's LV2 hosts, jalv.gtk3 and jalv.qt5, load the plug-in with its own
# interface: each names the interface it shows (a host that found none says
# "None") and reports no failure. Each runs for a few seconds on a virtual X
# server of this test's own, with a JACK server of its own on the dummy
# driver. Argument: a folder holding only the bundle, for LV2_PATH.
set -eu
LV2_PATH=$1
export LV2_PATH
work=$(mktemp -d)
export JACK_DEFAULT_SERVER="zur-ui-test-$$"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack=$!
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $jack $xvfb 2>/dev/null; wait $jack $xvfb 2>/dev/null; rm -rf "$work"' EXIT
# Until both servers answer; the bounds only keep a broken machine from
# hanging the suite.
jack_wait -w -t 60 >/dev/null || { echo "lv2_ui_hosts: no JACK server: $(cat "$work/jackd.log")"; exit 1; }
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")"
export DISPLAY
for host in jalv.gtk3 jalv.qt5; do
    # The host runs until it is stopped: once it has named its interface
    # and had a moment to show it, or after two minutes (only a broken
    # machine takes that long), whichever comes first.
    timeout -s KILL 180 "$host" urn:zur-effects:zur >"$work/$host.log" 2>&1 </dev/null &
    pid=$!
    for _ in $(seq 1200); do
        grep -Eq '^UI: ' "$work/$host.log" && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    sleep 2
    # timeout passes the request on; a host that ignores it is ended later.
    kill -TERM $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    if ! grep -Eq '^UI: +urn:zur-effects:zur#ui$' "$work/$host.log"; then
        echo "lv2_ui_hosts: $host did not show the plug-in's interface:"
        cat "$work/$host.log"
        exit 1
    fi
    if grep -Eiq 'fail|unable|could not|cannot' "$work/$host.log"; then
        echo "lv2_ui_hosts: $host reported a failure:"
        cat "$work/$host.log"
        exit 1
    fi
done
echo "lv2_ui_hosts: jalv.gtk3 and jalv.qt5 show urn:zur-effects:zur#ui"
