#!/bin/sh
# docs/lv2-interface.png: the plug-in's interface in jalv.gtk3, the sweep
# playing, on a virtual X server with a JACK server on the dummy driver, for
# the README. Needs xvfb, jalv, jackd2 and imagemagick; run from the
# project's folder after make.
set -eu
work=$(mktemp -d)
export LV2_PATH="$PWD/build/lv2-path" JACK_DEFAULT_SERVER="zur-shot-$$"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack=$!
Xvfb -displayfd 3 -noreset -screen 0 800x660x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $jack $xvfb 2>/dev/null; wait $jack $xvfb 2>/dev/null; rm -rf "$work"' EXIT
jack_wait -w -t 60 >/dev/null
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
# The resonant wah preset's values, the sweep caught on its way up.
jalv.gtk3 -c fres=0.3 -c resonance=0.9 -c sweep_time=0.06 -c sweep_range=0.5 -c sweep=0.5 \
    -c filter_order=1 urn:zur-effects:zur >"$work/jalv.log" 2>&1 </dev/null &
host=$!
sleep 4
import -window root -crop 800x624+0+0 docs/lv2-interface.png
kill -INT $host
wait $host 2>/dev/null || true
echo "docs/lv2-interface.png"
