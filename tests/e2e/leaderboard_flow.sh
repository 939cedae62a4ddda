#!/usr/bin/env bash
# The leaderboard screen through the real game against the real local service: players with
# results made through the service, rows in order with medals on the first three, the player's
# own positions, the cached lists shown before the answer, and the texts once the service is gone.
source "$(dirname "$0")/accounts_lib.sh" "$@"
start_services

# Four players; alpha01 wins three matches, bravo02 two, charlie03 one.
alpha=$(register alpha01)
bravo=$(register bravo02)
charlie=$(register charlie03)
delta=$(register delta04)
match_won_by "$delta" "$alpha"
match_won_by "$bravo" "$alpha"
match_won_by "$charlie" "$alpha"
match_won_by "$delta" "$bravo"
match_won_by "$charlie" "$bravo"
match_won_by "$delta" "$charlie"

data=$work/player
rows() {  # the rows of a view in OUTPUT, as "pos name score trophy background" lines
    jq -r --arg view "$2" 'select(.LBLoader?.LeaderboardType == $view) | .LBLoader.rows[] |
        [.pos, .name, .score, .trophy, .background] | map(tostring) | join(" ")' <<<"$1"
}
controller() { jq -c 'select(.outcome?)' <<<"$1" | tail -1; }

out=$(play "$data" <<SCRIPT
settings set userData string $charlie
scene LeaderboardScene
until LeaderBoardController loading false 20
inspect LBDaily
inspect LBAllTime
inspect LeaderBoardController
SCRIPT
)
want=" alpha01 30 medal_gold true
 bravo02 20 medal_silver false
 charlie03 10 medal_bronze true"
[[ $(rows "$out" daily) == "$want" ]] || fail "today's rows: $(rows "$out" daily)"
[[ $(rows "$out" overall) == "$want" ]] || fail "all-time rows: $(rows "$out" overall)"
# The area shows the stored record; the answer's record is stored for the next visit.
jq -e '.name == "charlie03" and .points == "0 points" and .today == "Today: 3" and
    .month == "This Month: 3" and .allTime == "All Time: 3" and .error == ""' \
    <<<"$(controller "$out")" >/dev/null || fail "the player's area: $(controller "$out")"

# delta04 wins three more: the next visit shows the cached lists first, then the new ones.
match_won_by "$bravo" "$delta"
match_won_by "$alpha" "$delta"
match_won_by "$bravo" "$delta"
match_won_by "$alpha" "$delta"
out=$(play "$data" <<'SCRIPT'
scene LeaderboardScene
inspect LBDaily
until LeaderBoardController loading false 20
inspect LBDaily
inspect LeaderBoardController
SCRIPT
)
first=$(jq -c 'select(.LBLoader?)' <<<"$out" | head -1)
last=$(jq -c 'select(.LBLoader?)' <<<"$out" | tail -1)
[[ $(rows "$first" daily) == "$want" ]] || fail "the cached rows first: $(rows "$first" daily)"
[[ $(rows "$last" daily) == " delta04 40 medal_gold true
 alpha01 30 medal_silver false
 bravo02 20 medal_bronze true
4 charlie03 10  false" ]] || fail "the fresh rows: $(rows "$last" daily)"
jq -e '.points == "10 points" and .today == "Today: 4"' <<<"$(controller "$out")" >/dev/null ||
    fail "the second visit's player area: $(controller "$out")"

# With the service gone the cached lists stay and the loading panel says why.
stop_services
out=$(play "$data" <<'SCRIPT'
scene LeaderboardScene
until LeaderBoardController outcome "no answer" 20
inspect LBDaily
inspect LeaderBoardController
# The ads' consent question, open over the screen, takes the back key until it is answered.
press BtnConsentDecline
advance 0.5
key back
frames 2
scene?
SCRIPT
)
[[ $(rows "$out" daily | wc -l) == 4 ]] || fail "the cache is not shown: $out"
jq -e '.error == "Failed:  Network Error" and .loading == true' <<<"$(controller "$out")" \
    >/dev/null || fail "the no-answer text: $(controller "$out")"
expect "$out" '{"scene":"MenuScene"}'
no_secret_in "$(jq -r .api_access_token <<<"$charlie")" "$work/game.log"
echo "leaderboard flow passed"
