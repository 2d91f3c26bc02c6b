#!/usr/bin/env bash
# The built LV2 bundle as lilv reads it (lv2ls, lv2info from lilv-utils): the plug-in is listed,
# lilv reports no error on the way, and its description declares the seven parameters, each
# under a name of its own with its label and range. (lv2info prints ports only, so the
# parameters are read from the description lilv loaded.)
# Usage: Lv2BundleTest.sh FOLDER-HOLDING-THE-BUNDLE
set -euo pipefail
folder="$(realpath "$1")"  # lilv needs an absolute LV2_PATH
uri="https://www.quorvik.example/plugins/tessaline"
fail() { echo "FAIL: $*" >&2; exit 1; }

errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
listed="$(LV2_PATH="$folder" lv2ls 2> "$errors")"
[ "$listed" = "$uri" ] || fail "lv2ls lists '$listed', not $uri"
LV2_PATH="$folder" lv2info "$uri" > /dev/null 2>> "$errors" || fail "lv2info failed"
[ ! -s "$errors" ] || { cat "$errors" >&2; fail "lilv reported errors"; }

ttl="$folder/Tessaline.lv2/dsp.ttl"
names="$(grep -B1 -E '^\s+a lv2:Parameter ;' "$ttl" | grep -E '^plug:' | sed 's/^plug://')"
expected="gain pan reverb glideTime filterCutoff lfoRate lfoDepth"
[ "$(echo $names)" = "$expected" ] || fail "parameters named '$(echo $names)', expected '$expected'"

# Each parameter's label, minimum and maximum, in order.
summary="$(awk '/^plug:/ { name = substr($1, 6) }
    /a lv2:Parameter/ { inside = 1 }
    inside && /rdfs:label/ { match($0, /"[^"]*"/); label = substr($0, RSTART, RLENGTH) }
    inside && /lv2:minimum/ { minimum = $2 }
    inside && /lv2:maximum/ { sub(/ *[;.]$/, "", $2); print name, label, minimum, $2; inside = 0 }' "$ttl")"
expected_summary='gain "Gain" -60 6
pan "Pan" -1 1
reverb "Reverb" 0 1
glideTime "Glide Time" 0 1
filterCutoff "Filter Cutoff Frequency" 0 1
lfoRate "LFO Rate" 0.001 20
lfoDepth "LFO Depth" 0 1'
[ "$summary" = "$expected_summary" ] || fail "parameters read as:
$summary"
echo "lilv lists the bundle without errors; seven parameters: $(echo $names)"
