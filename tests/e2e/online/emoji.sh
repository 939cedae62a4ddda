#!/usr/bin/env bash
# Emoji both ways: a sticker one way, a picture and a text the other; each pops on the sender's
# own side at once and on the receiver's opponent side when it arrives.
#   emoji.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
start_client a "$(make_guest)"
start_client b "$(make_guest)"
match_two a b

# send SENDER RECEIVER BUTTON EMOJI
send() {
    run "$1" "press BtnEmoji"
    run "$1" "press $3"
    run "$1" "frames 3"
    expect_field "$1" .lastEmojiMe "\"$4\""
    until_field "$2" lastEmojiOpp "$4" 20
}
send a b StickerWellPlayed "2#Well Played!"
send b a EmojiLaugh "0#emoji/laugh"
send b a TextGoodLuck "1#Good luck!"
ask a "cues" | grep -q '"EmojiSound","IncomingMsg"' || fail "the receiver did not hear both sounds"
[[ $(ask a "dump TextEmojiOpp" | jq -r .text) == "Good luck!" ]] || fail "the text is not shown"
[[ $(ask b "dump ImgEmojiOppTwo" | jq -r .sprite) == "well_played_" ]] || fail "the sticker is not shown"
finish
