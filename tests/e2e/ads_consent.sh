#!/usr/bin/env bash
# Consent and ads through the real binary, each run compared with its NAME.expected:
#   agree         a first run where consent is required: the form, agreeing, ads in the same run,
#                 a rewarded video watched to the end (5 diamonds, once), one closed early; with
#                 the units of a file and with the defaults
#   next run      the same player's next start: no form, ads at once
#   decline       not agreeing: stored, no ad requested, the panel says there are no videos
#   interstitial  after a finished match: shown and closed; not ready when loads fail
# usage: ads_consent.sh DORMAKEL
set -u
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

units='"ad_banner_id": "dk-house/1000000001", "ad_interstitial_id": "dk-house/1000000002",
  "ad_rewarded_id": "dk-house/1000000003"'
printf '{%s}\n' "$units" > "$work/ads.json"
printf '{%s, "consent_required": false}\n' "$units" > "$work/no_consent.json"
printf '{%s, "consent_required": false, "ads_fail_to_load": true}\n' "$units" > "$work/no_fill.json"

failed=0
# run NAME STATUS DATA CONFIG [OPTION...]: one headless run of NAME.script, its output against
# NAME.expected and its exit status against STATUS (1 when the script expects errors).
run() {
    local name=$1 want=$2 data=$3 config=$4
    shift 4
    local out
    out=$(timeout 120 "$bin" --headless --seed 5 --script "$here/$name.script" --data-dir "$data" \
        --config "$config" "$@" 2>"$work/$name.stderr")
    local status=$?
    if ! diff -u "$here/$name.expected" <(printf '%s\n' "$out"); then
        echo "--- $name: output differs; stderr was:"
        cat "$work/$name.stderr"
        failed=1
    elif [ "$status" -ne "$want" ]; then
        echo "--- $name: exit status $status, expected $want; stderr was:"
        cat "$work/$name.stderr"
        failed=1
    fi
}

run ads_consent_agree 0 "$work/player" "$work/ads.json"
# The default configuration names house-ad units of its own: the same first run without a file.
printf '{}\n' > "$work/defaults.json"
run ads_consent_agree 0 "$work/defaults" "$work/defaults.json"
# The video watched to the end is the one refill by an ad in the analytics.
refills=$(grep -c '"name":"DiamondRefill","params":{"StartedScene":"Ad"}' "$work/player/analytics.jsonl")
if [ "$refills" != 1 ]; then
    echo "--- $refills refills by an ad in the analytics file, expected 1"
    failed=1
fi
run ads_next_run 0 "$work/player" "$work/ads.json"
run ads_consent_decline 0 "$work/decliner" "$work/ads.json"
# Its errors are the point: the close button is not there during the countdown, and the ad is
# gone once closed.
run ads_interstitial_shown 1 "$work/match" "$work/no_consent.json" --game 60
run ads_interstitial_not_ready 0 "$work/no_fill" "$work/no_fill.json" --game 60
exit $failed
