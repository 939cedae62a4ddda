#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "game/rules/Dormakel.h"
#include "game/rules/Move.h"

// The match protocol spoken by the game and the service: the kinds of event and message, one
// struct per kind with named fields, and their encoding. Events go upstream as the content of a
// send-game-msg form ("##"-joined fields, the sender's credentials first); messages come
// downstream on the broker as a JSON envelope {"msg", "status", "session"} on the topic
// "dk_<user id>/<kind name>".
namespace game::protocol {

// Status codes of the service's answers and of the broker's messages.
inline constexpr int kOk = Dormakel::OK;
inline constexpr int kAutomatched = Dormakel::AUTOMATCHED;
inline constexpr int kWait = Dormakel::WAIT;
inline constexpr int kChal = Dormakel::CHAL;
inline constexpr int kSurrender = Dormakel::SURRENDER;
inline constexpr int kNewScore = Dormakel::NEW_SCORE;
inline constexpr int kPresence = 12;
// The account signed in on another device: this device's session has ended. The status of the
// broker message, and of the body of a request answered HTTP 401 for an ended session.
inline constexpr int kSignedInElsewhere = 13;

enum class Kind {
    StartGame,
    Chal,
    Emoji,
    Surrender,
    GameOver,
    EndWaitingSession,
    NewScore,
    Presence,
    RematchOffer,
    RematchAnswer,
    SignedOut
};

struct KindInfo {
    Kind kind;
    std::string_view name;
    // "##"-separated fields of the event's content, credentials included; 0 for a kind that
    // is never sent upstream.
    size_t eventFields;
    // Whether the service publishes it on the broker.
    bool downstream;
};

// The one table of kinds both sides dispatch through.
inline constexpr std::array<KindInfo, 11> kKinds = {{
    {Kind::StartGame, "start_game", 0, true},
    // credentials (3) + move, opponent, session, side, spot map
    {Kind::Chal, "chal", 8, true},
    // credentials (3) + emoji, opponent, session
    {Kind::Emoji, "emoji", 6, true},
    // credentials (3) + "-", opponent, session
    {Kind::Surrender, "surrender", 6, true},
    // credentials (3) + "WON_n" or "LOS_n", opponent, session
    {Kind::GameOver, "game_over", 6, false},
    // credentials (3) + session
    {Kind::EndWaitingSession, "end_waiting_session", 4, false},
    {Kind::NewScore, "newscore", 0, true},
    // The opponent's broker connection went or came back.
    {Kind::Presence, "presence", 0, true},
    // After a match: a new one offered, sides swapped. credentials (3) + opponent, session
    {Kind::RematchOffer, "rematch_offer", 5, true},
    // credentials (3) + "yes" or "no", opponent, session; downstream "yes##<new session>" or
    // "no" (declined, or the offer withdrawn)
    {Kind::RematchAnswer, "rematch_answer", 6, true},
    {Kind::SignedOut, "signed_out", 0, true},
}};

constexpr const KindInfo& InfoOf(Kind kind) {
    for (const KindInfo& info : kKinds) {
        if (info.kind == kind) return info;
    }
    return kKinds[0];
}
constexpr std::string_view NameOf(Kind kind) {
    return InfoOf(kind).name;
}
std::optional<Kind> KindNamed(std::string_view name);

// The reason the losing side's own screen gives for a result stored from the winner's side (a
// time-out or a surrender seen from the other side; the board's own endings read the same).
int LoserReason(int reason);

// Fields joined by "##", the separator of every match text.
std::vector<std::string> SplitFields(std::string_view text);
std::string JoinFields(const std::vector<std::string>& fields);

// The sender's credentials in front of every event. They hold secrets: they go into request
// bodies and nowhere else.
struct Auth {
    std::string user_id;
    std::string api_key;
    std::string token;  // the token prefix followed by the access token
};
Auth MakeAuth(const std::string& user_id, const std::string& api_key,
              const std::string& token_prefix, const std::string& api_access_token);

// Events, client to service.
struct ChalEvent {
    static constexpr Kind kKind = Kind::Chal;
    Auth auth;
    std::string move;  // the three-letter move code, as sent
    std::string opponent;
    std::string session;
    int side = 0;         // the sender's side; 0 when the text names none
    std::string spotMap;  // the board before the move, "t", "g" or "x" per spot
};
struct EmojiEvent {
    static constexpr Kind kKind = Kind::Emoji;
    Auth auth;
    std::string emoji;  // kind digit, "#", content
    std::string opponent;
    std::string session;
};
struct SurrenderEvent {
    static constexpr Kind kKind = Kind::Surrender;
    Auth auth;
    std::string opponent;
    std::string session;
};
struct GameOverEvent {
    static constexpr Kind kKind = Kind::GameOver;
    Auth auth;
    bool won = false;
    int reason = 0;  // a game-over reason code, 0..5
    std::string opponent;
    std::string session;
};
struct EndWaitingEvent {
    static constexpr Kind kKind = Kind::EndWaitingSession;
    Auth auth;
    std::string session;  // may be empty
};
// A new match with the sides swapped, offered after a match has ended.
struct RematchOfferEvent {
    static constexpr Kind kKind = Kind::RematchOffer;
    Auth auth;
    std::string opponent;
    std::string session;  // the ended match
};
// The opponent's answer to an offer; "no" from the one who offered withdraws it.
struct RematchAnswerEvent {
    static constexpr Kind kKind = Kind::RematchAnswer;
    Auth auth;
    bool accept = false;
    std::string opponent;
    std::string session;  // the ended match
};
using Event = std::variant<ChalEvent, EmojiEvent, SurrenderEvent, GameOverEvent, EndWaitingEvent,
                           RematchOfferEvent, RematchAnswerEvent>;

std::string Encode(const ChalEvent& e);
std::string Encode(const EmojiEvent& e);
std::string Encode(const SurrenderEvent& e);
std::string Encode(const GameOverEvent& e);
std::string Encode(const EndWaitingEvent& e);
std::string Encode(const RematchOfferEvent& e);
std::string Encode(const RematchAnswerEvent& e);

// The event of an upstream kind from its content; nothing, with the reason in `why`, for a
// content of the wrong shape or a kind that is never sent upstream.
std::optional<Event> DecodeEvent(Kind kind, std::string_view content, std::string& why);
const Auth& AuthOf(const Event& event);
Kind KindOf(const Event& event);

// The broker message's JSON envelope.
struct Envelope {
    std::string msg;
    int status = 0;
    std::string session;
    // The message's number among the receiver's messages of the match, from 1; 0 for a message
    // outside that order (the start, the new score), which carries no "seq".
    int64_t seq = 0;
};
std::string EncodeEnvelope(const Envelope& envelope);

// The opponent as "start_game" and the matching answers name it: id, name, avatar code and the
// receiver's side.
struct Opponent {
    std::string id;
    std::string name;
    std::string avatar;
    std::string side;  // as sent; SideOf() reads it
};
// Nothing when fewer than four fields arrive.
std::optional<Opponent> ParseOpponent(std::string_view msg);
std::string OpponentText(const Opponent& opponent);
// GOAT or TIGER for "1" or "2"; nothing for any other text.
std::optional<int> SideOf(const std::string& side);

// Messages, service to client.
struct StartGameMessage {
    static constexpr Kind kKind = Kind::StartGame;
    std::string session;
    Opponent opponent;
};
struct ChalMessage {
    static constexpr Kind kKind = Kind::Chal;
    std::string session;
    Move move;
};
// An emoji text as its button gives it: kind digits, "#", content.
struct EmojiText {
    int kind = 0;
    std::string content;
};
std::optional<EmojiText> ParseEmoji(std::string_view emoji);

struct EmojiMessage {
    static constexpr Kind kKind = Kind::Emoji;
    std::string session;
    std::string emoji;
    // Read from `emoji` by the decoder; nothing for a text without its kind digits, which the
    // game still announces with its sound.
    std::optional<EmojiText> parsed;
};
struct SurrenderMessage {
    static constexpr Kind kKind = Kind::Surrender;
    std::string session;
};
struct NewScoreMessage {
    static constexpr Kind kKind = Kind::NewScore;
    std::string session;
    std::string score;  // decimal, at most kMaxScoreDigits digits
};
inline constexpr size_t kMaxScoreDigits = 9;
// Seconds an offer of a rematch stays open.
inline constexpr int kRematchSeconds = 30;
struct RematchOfferMessage {
    static constexpr Kind kKind = Kind::RematchOffer;
    std::string session;  // the ended match
};
struct RematchAnswerMessage {
    static constexpr Kind kKind = Kind::RematchAnswer;
    std::string session;  // the ended match
    bool accepted = false;
    std::string newSession;  // the new match, when accepted
};
// To the devices of an account on which it was signed in before, when it signs in again.
struct SignedOutMessage {
    static constexpr Kind kKind = Kind::SignedOut;
    std::string session;  // empty: it ends no match but the device's session
};

Envelope ToEnvelope(const StartGameMessage& m);
Envelope ToEnvelope(const ChalMessage& m);
Envelope ToEnvelope(const EmojiMessage& m);
Envelope ToEnvelope(const SurrenderMessage& m);
// The opponent's connection to the broker went ("offline") or came back ("online"); a
// numbered event of the match.
struct PresenceMessage {
    static constexpr Kind kKind = Kind::Presence;
    std::string session;
    bool online = false;
};

Envelope ToEnvelope(const NewScoreMessage& m);
Envelope ToEnvelope(const PresenceMessage& m);
Envelope ToEnvelope(const RematchOfferMessage& m);
Envelope ToEnvelope(const RematchAnswerMessage& m);
Envelope ToEnvelope(const SignedOutMessage& m);

// Each gives nothing for an envelope that does not carry its kind: the wrong status where the
// kind has one, a move code that does not decode, a score that is not a plain decimal of at
// most nine digits.
std::optional<StartGameMessage> DecodeStartGame(const Envelope& e);
std::optional<ChalMessage> DecodeChal(const Envelope& e);
std::optional<EmojiMessage> DecodeEmoji(const Envelope& e);
std::optional<SurrenderMessage> DecodeSurrender(const Envelope& e);
std::optional<NewScoreMessage> DecodeNewScore(const Envelope& e);
std::optional<PresenceMessage> DecodePresence(const Envelope& e);
std::optional<RematchOfferMessage> DecodeRematchOffer(const Envelope& e);
// Nothing unless it is "no", or "yes" with the new match's session.
std::optional<RematchAnswerMessage> DecodeRematchAnswer(const Envelope& e);
std::optional<SignedOutMessage> DecodeSignedOut(const Envelope& e);

// "dk_<user id>/<kind name>".
std::string Topic(std::string_view user_id, Kind kind);

// A player's own connection to the broker, as the player says it to the service: "online"
// published once connected, "offline" as the connection's last will (the broker publishes it
// when the connection drops) and before a clean disconnect. `link` tells one connection from
// the next, so a will that comes late, after the player is back, changes nothing.
struct PresenceNote {
    bool online = false;
    std::string link;  // kLinkLength lower-case hexadecimal characters
};
inline constexpr size_t kLinkLength = 16;
std::string EncodePresence(const PresenceNote& note);
// Nothing for a payload of another shape.
std::optional<PresenceNote> DecodePresenceNote(std::string_view payload);
// "presence/<user id>": the one topic a player may publish to.
std::string PresenceTopic(std::string_view user_id);
inline constexpr std::string_view kPresenceFilter = "presence/+";
// The user id of a presence topic; nothing for another topic or an id that is not decimal.
std::optional<std::string> PresenceUserOf(std::string_view topic);

}  // namespace game::protocol
