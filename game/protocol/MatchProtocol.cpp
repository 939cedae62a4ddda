/*
 * Turns match events, broker messages and presence notes into text and back. An upstream event
 * goes through WithAuth and JoinFields, and DecodeEvent reverses that by splitting the content,
 * checking the field count against kKinds and then reading fields by position. A downstream
 * message becomes an Envelope, which EncodeEnvelope writes as JSON, and the per-kind decoders take
 * an Envelope already parsed. The functions share no mutable state, so calls need no order, but
 * each encoder and its decoder must agree on field positions. Malformed input mostly yields an
 * empty optional.
 */
#include "game/protocol/MatchProtocol.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace game::protocol {

namespace {

// Nothing escapes this inside a field, so a field must neither contain it nor end in "#": "a#"
// joined to "b" is "a###b", which splits into "a" and "#b".
constexpr std::string_view kSeparator = "##";
// Fills field 3, so opponent and session sit at 4 and 5 as in the emoji and game-over events.
// Decoding skips it.
constexpr std::string_view kSurrenderPlaceholder = "-";

// Signs, spaces and empty text fail; leading zeros pass. The text is never converted, so no number
// can overflow here.
bool IsDecimal(std::string_view text, size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Reads three fields unchecked; DecodeEvent calls it only after the count has matched, and the
// smallest event has four.
Auth AuthFrom(const std::vector<std::string>& fields) {
    return {fields[0], fields[1], fields[2]};
}

// The order must match AuthFrom. `rest` is taken by value because the credentials are inserted
// into it.
std::vector<std::string> WithAuth(const Auth& auth, std::vector<std::string> rest) {
    rest.insert(rest.begin(), {auth.user_id, auth.api_key, auth.token});
    return rest;
}

// "WON_n" or "LOS_n" with n a game-over reason.
bool ParseReport(std::string_view text, bool& won, int& reason) {
    // The length test comes first so that text[4] exists. "LOS_3" gives won = false and reason =
    // 3; on failure both outputs keep their values.
    if (text.size() != 5 || !(text.starts_with("WON_") || text.starts_with("LOS_"))) return false;
    if (text[4] < '0' || text[4] > '5') return false;
    won = text[0] == 'W';
    reason = text[4] - '0';
    return true;
}

}  // namespace

int LoserReason(int reason) {
    switch (reason) {
        case Dormakel::OPPONENT_DIDNT_MOVE:
            return Dormakel::DIDNT_MOVE;
        case Dormakel::OPPONENT_QUIT:
            return Dormakel::QUIT;
        default:
            return reason;
    }
}

std::optional<Kind> KindNamed(std::string_view name) {
    for (const KindInfo& info : kKinds) {
        if (info.name == name) return info.kind;
    }
    return std::nullopt;
}

// Empty fields are kept, so positions hold: "a####b" gives "a", "" and "b". Empty text gives one
// empty field, so the result has at least one element.
std::vector<std::string> SplitFields(std::string_view text) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(kSeparator, start);
        if (at == std::string_view::npos) {
            fields.emplace_back(text.substr(start));
            return fields;
        }
        fields.emplace_back(text.substr(start, at - start));
        start = at + kSeparator.size();
    }
}

std::string JoinFields(const std::vector<std::string>& fields) {
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) text += kSeparator;
        text += fields[i];
    }
    return text;
}

Auth MakeAuth(const std::string& user_id, const std::string& api_key,
              const std::string& token_prefix, const std::string& api_access_token) {
    return {user_id, api_key, token_prefix + api_access_token};
}

std::string Encode(const ChalEvent& e) {
    return JoinFields(
        WithAuth(e.auth, {e.move, e.opponent, e.session, std::to_string(e.side), e.spotMap}));
}

std::string Encode(const EmojiEvent& e) {
    return JoinFields(WithAuth(e.auth, {e.emoji, e.opponent, e.session}));
}

std::string Encode(const SurrenderEvent& e) {
    return JoinFields(
        WithAuth(e.auth, {std::string(kSurrenderPlaceholder), e.opponent, e.session}));
}

std::string Encode(const GameOverEvent& e) {
    // The reason must be a single digit from 0 to 5, or ParseReport refuses the text on the other
    // end.
    const std::string report = std::string(e.won ? "WON_" : "LOS_") + std::to_string(e.reason);
    return JoinFields(WithAuth(e.auth, {report, e.opponent, e.session}));
}

std::string Encode(const EndWaitingEvent& e) {
    // An empty session still leaves a trailing separator, so the content keeps its four fields.
    return JoinFields(WithAuth(e.auth, {e.session}));
}

std::string Encode(const RematchOfferEvent& e) {
    return JoinFields(WithAuth(e.auth, {e.opponent, e.session}));
}

std::string Encode(const RematchAnswerEvent& e) {
    return JoinFields(WithAuth(e.auth, {e.accept ? "yes" : "no", e.opponent, e.session}));
}

std::optional<Event> DecodeEvent(Kind kind, std::string_view content, std::string& why) {
    const KindInfo& info = InfoOf(kind);
    if (info.eventFields == 0) {
        why = "not an event kind";
        return std::nullopt;
    }
    const std::vector<std::string> f = SplitFields(content);
    // The count must be exact, since the cases below index `f` without further checks, up to f[7]
    // for a move.
    if (f.size() != info.eventFields) {
        why = "content has the wrong number of fields";
        return std::nullopt;
    }
    switch (kind) {
        case Kind::Chal:
            // An unreadable side becomes 0 instead of failing the event, and the move stays
            // undecoded text, so the receiver has to check both.
            return ChalEvent{AuthFrom(f), f[3], f[4], f[5], SideOf(f[6]).value_or(0), f[7]};
        case Kind::Emoji:
            return EmojiEvent{AuthFrom(f), f[3], f[4], f[5]};
        case Kind::Surrender:
            return SurrenderEvent{AuthFrom(f), f[4], f[5]};
        case Kind::GameOver: {
            GameOverEvent e{AuthFrom(f), false, 0, f[4], f[5]};
            if (!ParseReport(f[3], e.won, e.reason)) {
                why = "not a result report";
                return std::nullopt;
            }
            return e;
        }
        case Kind::EndWaitingSession:
            return EndWaitingEvent{AuthFrom(f), f[3]};
        case Kind::RematchOffer:
            return RematchOfferEvent{AuthFrom(f), f[3], f[4]};
        case Kind::RematchAnswer:
            if (f[3] != "yes" && f[3] != "no") {
                why = "an answer that is neither yes nor no";
                return std::nullopt;
            }
            return RematchAnswerEvent{AuthFrom(f), f[3] == "yes", f[4], f[5]};
        // These kinds have eventFields 0 and have already returned above. With no default label, a
        // compiler can warn when a new Kind lacks a case.
        case Kind::StartGame:
        case Kind::NewScore:
        case Kind::Presence:
        case Kind::SignedOut:
            break;
    }
    why = "not an event kind";
    return std::nullopt;
}

const Auth& AuthOf(const Event& event) {
    // The explicit return type matters: without it the lambda would return a copy and the function
    // a dangling reference. The result lives only as long as `event`.
    return std::visit([](const auto& e) -> const Auth& { return e.auth; }, event);
}

Kind KindOf(const Event& event) {
    return std::visit([](const auto& e) { return std::decay_t<decltype(e)>::kKind; }, event);
}

std::string EncodeEnvelope(const Envelope& envelope) {
    nlohmann::json j;
    j["msg"] = envelope.msg;
    j["status"] = envelope.status;
    j["session"] = envelope.session;
    // The ToEnvelope overloads leave seq at 0, so a numbered message needs its seq set before it
    // is encoded.
    if (envelope.seq > 0) j["seq"] = envelope.seq;
    return j.dump();
}

std::optional<Opponent> ParseOpponent(std::string_view msg) {
    const std::vector<std::string> fields = SplitFields(msg);
    // Fields past the fourth are ignored, so a longer text still parses.
    if (fields.size() < 4) return std::nullopt;
    return Opponent{fields[0], fields[1], fields[2], fields[3]};
}

std::string OpponentText(const Opponent& o) {
    return JoinFields({o.id, o.name, o.avatar, o.side});
}

std::optional<int> SideOf(const std::string& side) {
    if (side == "1") return Dormakel::GOAT;
    if (side == "2") return Dormakel::TIGER;
    return std::nullopt;
}

Envelope ToEnvelope(const StartGameMessage& m) {
    return {OpponentText(m.opponent), kAutomatched, m.session};
}

Envelope ToEnvelope(const ChalMessage& m) {
    return {m.move.Encode(), kChal, m.session};
}

Envelope ToEnvelope(const EmojiMessage& m) {
    // Shares its status with a move, so the status alone cannot tell the two apart; the topic's
    // kind name does.
    return {m.emoji, kChal, m.session};
}

Envelope ToEnvelope(const SurrenderMessage& m) {
    return {std::string(kSurrenderPlaceholder), kSurrender, m.session};
}

Envelope ToEnvelope(const SignedOutMessage& m) {
    return {"Signed in on another device", kSignedInElsewhere, m.session};
}

Envelope ToEnvelope(const NewScoreMessage& m) {
    return {m.score, kNewScore, m.session};
}

Envelope ToEnvelope(const PresenceMessage& m) {
    return {m.online ? "online" : "offline", kPresence, m.session};
}

Envelope ToEnvelope(const RematchOfferMessage& m) {
    return {"", kOk, m.session};
}

Envelope ToEnvelope(const RematchAnswerMessage& m) {
    return {m.accepted ? JoinFields({"yes", m.newSession}) : "no", kOk, m.session};
}

std::optional<StartGameMessage> DecodeStartGame(const Envelope& e) {
    std::optional<Opponent> opponent = ParseOpponent(e.msg);
    if (!opponent) return std::nullopt;
    return StartGameMessage{e.session, std::move(*opponent)};
}

std::optional<ChalMessage> DecodeChal(const Envelope& e) {
    if (e.status != kChal) return std::nullopt;
    const std::optional<Move> move = Move::Decode(e.msg);
    if (!move) return std::nullopt;
    return ChalMessage{e.session, *move};
}

std::optional<EmojiText> ParseEmoji(std::string_view emoji) {
    const size_t hash = emoji.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    int kind = 0;
    const char* first = emoji.data();
    const char* last = first + hash;
    const auto [ptr, ec] = std::from_chars(first, last, kind);
    // The digits must fill everything before the first "#": "12#hi" gives kind 12 and "hi", while
    // "#hi", "1a#hi" and a number too large for int give nothing. Later "#" characters stay in the
    // content.
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return EmojiText{kind, std::string(emoji.substr(hash + 1))};
}

std::optional<EmojiMessage> DecodeEmoji(const Envelope& e) {
    if (e.status != kChal) return std::nullopt;
    // A text that ParseEmoji refuses still makes a message, with `parsed` empty.
    return EmojiMessage{e.session, e.msg, ParseEmoji(e.msg)};
}

std::optional<SurrenderMessage> DecodeSurrender(const Envelope& e) {
    return SurrenderMessage{e.session};
}

std::optional<SignedOutMessage> DecodeSignedOut(const Envelope& e) {
    if (e.status != kSignedInElsewhere) return std::nullopt;
    return SignedOutMessage{e.session};
}

std::optional<NewScoreMessage> DecodeNewScore(const Envelope& e) {
    // Nine digits at most keep the value within a 32-bit int, as 999999999 is below 2147483647.
    if (e.status != kNewScore || !IsDecimal(e.msg, kMaxScoreDigits)) return std::nullopt;
    return NewScoreMessage{e.session, e.msg};
}

std::optional<PresenceMessage> DecodePresence(const Envelope& e) {
    if (e.status != kPresence || (e.msg != "online" && e.msg != "offline")) return std::nullopt;
    return PresenceMessage{e.session, e.msg == "online"};
}

std::optional<RematchOfferMessage> DecodeRematchOffer(const Envelope& e) {
    if (e.status != kOk) return std::nullopt;
    return RematchOfferMessage{e.session};
}

std::optional<RematchAnswerMessage> DecodeRematchAnswer(const Envelope& e) {
    if (e.status != kOk) return std::nullopt;
    if (e.msg == "no") return RematchAnswerMessage{e.session, false, ""};
    const std::vector<std::string> f = SplitFields(e.msg);
    // An acceptance must name the new match: "yes##" splits into two fields but fails on the empty
    // second one.
    if (f.size() != 2 || f[0] != "yes" || f[1].empty()) return std::nullopt;
    return RematchAnswerMessage{e.session, true, f[1]};
}

std::string Topic(std::string_view user_id, Kind kind) {
    std::string topic = "dk_";
    topic += user_id;
    topic += '/';
    topic += NameOf(kind);
    return topic;
}

std::string EncodePresence(const PresenceNote& note) {
    return std::string(note.online ? "online " : "offline ") + note.link;
}

std::optional<PresenceNote> DecodePresenceNote(std::string_view payload) {
    // Splits at the first space; a further space would land in the link and fail the character
    // check below.
    const size_t space = payload.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view state = payload.substr(0, space);
    const std::string_view link = payload.substr(space + 1);
    if ((state != "online" && state != "offline") || link.size() != kLinkLength) {
        return std::nullopt;
    }
    for (char c : link) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return PresenceNote{state == "online", std::string(link)};
}

std::string PresenceTopic(std::string_view user_id) {
    return "presence/" + std::string(user_id);
}

std::optional<std::string> PresenceUserOf(std::string_view topic) {
    constexpr std::string_view kPrefix = "presence/";
    if (!topic.starts_with(kPrefix)) return std::nullopt;
    const std::string_view id = topic.substr(kPrefix.size());
    // The ids the service hands out: decimal, at most twenty digits.
    if (!IsDecimal(id, 20)) return std::nullopt;
    return std::string(id);
}

}  // namespace game::protocol
