#!/usr/bin/env bash
# The service goes away while moves are on their way, through the fault proxy in front of it.
# First the tigers' capture reaches the service, which plays and relays it, but its answer is
# lost as every connection is cut and new ones are refused for a while: the tigers send it
# again under the same key until the service is back, which answers with its first answer and
# relays nothing twice. Then the goats move while the service is away: their send waits and
# goes through once it is back. Both show the reconnecting notice meanwhile; the match is played
# to its end with both boards equal after every move, each move stored once and the winner
# credited once.
#   service_cut.sh DORMAKEL SERVER SERVICES_SH FAULT_PROXY
# DORMAKEL_E2E_CUT_SECONDS: the length of each cut (10 s).
source "$(dirname "$0")/lib.sh"
start_proxied_match
goats=$GOATS tigers=$TIGERS session=$SESSION
goat_id=$(field $tigers .opponentId | jq -r .)

move $goats $tigers -1 1
tiger_takes $tigers $goats
move $goats $tigers -1 1

# The answer lost: a tiger's move goes out at the touch, over a slow line (each way held 1.5 s,
# the TLS handshake too), so the cut comes after the service has taken the move and before
# its answer is through.
sent=$(field $tigers .eventsSent)
stored=$(chal_count "$session" "$goat_id")
if [[ $(field $tigers .spotsMap[0]) == 0 ]]; then from=0 to=2; else from=2 to=0; fi
proxy service "delay 1500" >/dev/null
run $tigers "press spot$from"
run $tigers "press spot$to"
wait_sql "SELECT COUNT(*) FROM match_events WHERE session_id = '$session' AND user_id = '$goat_id' AND kind = 'chal'" $((stored + 1))
[[ $(proxy service "outage $CUT" | jq .cut) -ge 1 ]] || fail "the cut found no connection"
proxy service "delay 0" >/dev/null
run $tigers "advance 1.2"
board=$(field $tigers .spotsMap)
until_field $goats spotsMap "$board" 20
until_field $tigers reconnecting true 15
until_field $tigers eventsSent $((sent + 1)) "$BACK_SECONDS"
until_field $tigers reconnecting false 15
[[ $(chal_count "$session" "$goat_id") == $((stored + 1)) ]] || fail "the capture sent again was played again"
expect_field $goats .lastEvent $((stored + 1))

# The move posted while the service is away.
sent=$(field $goats .eventsSent)
proxy service "outage $CUT" >/dev/null
run $goats "press spot1"
run $goats "advance 1.2"
until_field $goats reconnecting true 15
until_field $goats eventsSent $((sent + 1)) "$BACK_SECONDS"
until_field $goats reconnecting false 15
board=$(field $goats .spotsMap)
until_field $tigers spotsMap "$board" 20
tiger_takes $tigers $goats

for _ in 1 2; do
    move $goats $tigers -1 1
    tiger_takes $tigers $goats
done
expect_five_captures_once "$session" $goats $tigers
finish
