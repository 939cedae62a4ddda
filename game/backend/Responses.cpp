/*
 * Turns the backend's and the broker's messages from JSON into typed records and back. A text goes
 * through json_fields::Parse, while a value goes through the record's FromJsonValue, where one
 * Reader takes the fields by key and Finish decides whether the record counts. In the other
 * direction ToJsonValue builds an object, calling the ToJsonValue of nested records and list
 * items, and Dump makes it text. Optional parts are left out when they are not set, so reading the
 * result back leaves them unset again.
 */
#include "game/backend/Responses.h"

#include "game/backend/JsonFields.h"

namespace game {

using json_fields::Json;
using json_fields::Reader;

namespace {
// The shared last step of the readers. A failed field is remembered by the Reader, so the calls
// before this need no checks of their own, but ok() means something only after the last field has
// been read. One bad field drops the whole record, so callers never see a half-filled one.
template <typename Record>
std::optional<Record> Finish(const Reader& r, Record record) {
    if (!r.ok()) return std::nullopt;
    return record;
}

// Keeps the order of the list, which for rankings is the order of the places. Starting from
// Json::array() makes an empty list come out as [] and not as null.
template <typename Record>
Json ListValue(const std::vector<Record>& list) {
    Json j = Json::array();
    for (const Record& item : list)
        j.push_back(item.ToJsonValue());
    return j;
}
}  // namespace

// Both text functions only forward, so the keys of a record are named in its FromJsonValue and
// ToJsonValue and nowhere else. A new field has to be added to both.
#define DK_JSON_TEXT(Record)                                        \
    std::optional<Record> Record::FromJson(std::string_view text) { \
        return json_fields::Parse<Record>(text);                    \
    }                                                               \
    std::string Record::ToJson() const {                            \
        return json_fields::Dump(ToJsonValue());                    \
    }

// Each record declared with DK_JSON_RECORD in the header needs its line here; without it FromJson
// and ToJson are declared but not defined, and their first use fails at link time.
DK_JSON_TEXT(AuthorizeResponse)
DK_JSON_TEXT(HighscoreEntry)
DK_JSON_TEXT(LBInfo)
DK_JSON_TEXT(PlayerRank)
DK_JSON_TEXT(LeaderboardResponse)
DK_JSON_TEXT(CreateGameResponse)
DK_JSON_TEXT(AutoMatchResponse)
DK_JSON_TEXT(ChalResponse)
DK_JSON_TEXT(MatchEventEntry)
DK_JSON_TEXT(MatchStateRecord)
DK_JSON_TEXT(MatchEventsResponse)

#undef DK_JSON_TEXT

std::optional<AuthorizeResponse> AuthorizeResponse::FromJsonValue(const Json& j) {
    Reader r(j);
    AuthorizeResponse a;
    r.Text("message", a.message);
    r.Int("status", a.status);
    r.Nested("user_data", a.user_data);
    r.Text("live_session", a.live_session);
    // The record is moved into Finish and from there into the optional, so its strings are not
    // copied. It must not be used after this.
    return Finish(r, std::move(a));
}

Json AuthorizeResponse::ToJsonValue() const {
    Json j = Json::object();
    j["message"] = message;
    j["status"] = status;
    // Without a user the key is absent, not null.
    if (user_data) j["user_data"] = user_data->ToJsonValue();
    // Empty is also the default of the field, so leaving the key out loses nothing: an answer
    // without it reads back as no live match.
    if (!live_session.empty()) j["live_session"] = live_session;
    return j;
}

std::optional<HighscoreEntry> HighscoreEntry::FromJsonValue(const Json& j) {
    Reader r(j);
    HighscoreEntry e;
    r.Int("score", e.score);
    r.Text("avatar_code", e.avatar_code);
    r.Text("username", e.username);
    return Finish(r, std::move(e));
}

Json HighscoreEntry::ToJsonValue() const {
    Json j = Json::object();
    j["score"] = score;
    j["avatar_code"] = avatar_code;
    j["username"] = username;
    return j;
}

std::optional<LBInfo> LBInfo::FromJsonValue(const Json& j) {
    Reader r(j);
    LBInfo info;
    r.List("daily", info.daily);
    r.List("monthly", info.monthly);
    r.List("overall", info.overall);
    return Finish(r, std::move(info));
}

// All three keys are written even when a ranking has no rows; an empty one becomes [].
Json LBInfo::ToJsonValue() const {
    Json j = Json::object();
    j["daily"] = ListValue(daily);
    j["monthly"] = ListValue(monthly);
    j["overall"] = ListValue(overall);
    return j;
}

std::optional<PlayerRank> PlayerRank::FromJsonValue(const Json& j) {
    Reader r(j);
    PlayerRank p;
    r.Text("today", p.today);
    r.Text("this_month", p.this_month);
    r.Text("all_time", p.all_time);
    return Finish(r, std::move(p));
}

Json PlayerRank::ToJsonValue() const {
    Json j = Json::object();
    j["today"] = today;
    j["this_month"] = this_month;
    j["all_time"] = all_time;
    return j;
}

std::optional<LeaderboardResponse> LeaderboardResponse::FromJsonValue(const Json& j) {
    Reader r(j);
    LeaderboardResponse l;
    r.Int("status", l.status);
    r.Text("message", l.message);
    // The three nested parts are independent of one another: an answer may carry the rankings
    // without a user or a rank, and the missing ones stay unset.
    r.Nested("lb_info", l.lb_info);
    r.Nested("user_data", l.user_data);
    r.Nested("my_rank", l.my_rank);
    return Finish(r, std::move(l));
}

Json LeaderboardResponse::ToJsonValue() const {
    Json j = Json::object();
    j["status"] = status;
    j["message"] = message;
    if (lb_info) j["lb_info"] = lb_info->ToJsonValue();
    if (user_data) j["user_data"] = user_data->ToJsonValue();
    if (my_rank) j["my_rank"] = my_rank->ToJsonValue();
    return j;
}

std::optional<CreateGameResponse> CreateGameResponse::FromJsonValue(const Json& j) {
    Reader r(j);
    CreateGameResponse c;
    r.Text("message", c.message);
    r.Int("status", c.status);
    r.Int("session_pin", c.session_pin);
    r.Text("session", c.session);
    return Finish(r, std::move(c));
}

// All four keys are written whatever the status, so an answer that opened no game shows
// session_pin 0 and an empty session.
Json CreateGameResponse::ToJsonValue() const {
    Json j = Json::object();
    j["message"] = message;
    j["status"] = status;
    j["session_pin"] = session_pin;
    j["session"] = session;
    return j;
}

namespace {
// AutoMatchResponse and ChalResponse carry the same three fields.
template <typename Record>
std::optional<Record> ReadMatchMessage(const Json& j) {
    Reader r(j);
    Record m;
    r.Text("msg", m.msg);
    r.Int("status", m.status);
    r.Text("session", m.session);
    return Finish(r, std::move(m));
}

// Also lays down the first three keys of a ChalResponse, which adds its own after them. The record
// type is deduced from the argument here, whereas ReadMatchMessage must be told it, since there it
// appears only in the return type.
template <typename Record>
Json WriteMatchMessage(const Record& m) {
    Json j = Json::object();
    j["msg"] = m.msg;
    j["status"] = m.status;
    j["session"] = m.session;
    return j;
}
}  // namespace

std::optional<AutoMatchResponse> AutoMatchResponse::FromJsonValue(const Json& j) {
    return ReadMatchMessage<AutoMatchResponse>(j);
}
Json AutoMatchResponse::ToJsonValue() const {
    return WriteMatchMessage(*this);
}
// Reads the three shared fields itself because seq has to pass through the same Reader before
// Finish judges the record. A message without seq keeps 0, the value for one outside the numbered
// order.
std::optional<ChalResponse> ChalResponse::FromJsonValue(const Json& j) {
    Reader r(j);
    ChalResponse m;
    r.Text("msg", m.msg);
    r.Int("status", m.status);
    r.Text("session", m.session);
    r.Int("seq", m.seq);
    return Finish(r, std::move(m));
}
Json ChalResponse::ToJsonValue() const {
    Json j = WriteMatchMessage(*this);
    // Only numbered messages carry the key: seq 4 is written as "seq": 4, while seq 0 is left out
    // and reads back as 0.
    if (seq > 0) j["seq"] = seq;
    return j;
}

std::optional<MatchEventEntry> MatchEventEntry::FromJsonValue(const Json& j) {
    Reader r(j);
    MatchEventEntry e;
    r.Int("seq", e.seq);
    r.Text("kind", e.kind);
    r.Text("msg", e.msg);
    r.Int("status", e.status);
    return Finish(r, std::move(e));
}
Json MatchEventEntry::ToJsonValue() const {
    Json j = Json::object();
    j["seq"] = seq;
    j["kind"] = kind;
    j["msg"] = msg;
    j["status"] = status;
    return j;
}

// A key that is missing leaves the default of its field, so a match sent without a result has
// winner 0 and reason -1. The -1 keeps "no reason given" apart from a reason numbered 0.
std::optional<MatchStateRecord> MatchStateRecord::FromJsonValue(const Json& j) {
    Reader r(j);
    MatchStateRecord s;
    r.Text("board", s.board);
    r.Int("goats_in_hand", s.goats_in_hand);
    r.Int("goats_killed", s.goats_killed);
    r.Int("turn", s.turn);
    r.Int("goat_seconds", s.goat_seconds);
    r.Int("tiger_seconds", s.tiger_seconds);
    r.Text("goat_user", s.goat_user);
    r.Text("tiger_user", s.tiger_user);
    r.Int("side", s.side);
    r.Text("opponent", s.opponent);
    r.Bool("live", s.live);
    r.Int("winner", s.winner);
    r.Int("reason", s.reason);
    return Finish(r, std::move(s));
}
// Writes each field even at its default, so an undecided match still shows its winner and reason.
Json MatchStateRecord::ToJsonValue() const {
    Json j = Json::object();
    j["board"] = board;
    j["goats_in_hand"] = goats_in_hand;
    j["goats_killed"] = goats_killed;
    j["turn"] = turn;
    j["goat_seconds"] = goat_seconds;
    j["tiger_seconds"] = tiger_seconds;
    j["goat_user"] = goat_user;
    j["tiger_user"] = tiger_user;
    j["side"] = side;
    j["opponent"] = opponent;
    j["live"] = live;
    j["winner"] = winner;
    j["reason"] = reason;
    return j;
}

std::optional<MatchEventsResponse> MatchEventsResponse::FromJsonValue(const Json& j) {
    Reader r(j);
    MatchEventsResponse a;
    r.Text("msg", a.msg);
    r.Int("status", a.status);
    r.Text("session", a.session);
    r.Int("last", a.last);
    // Events and state are read independently. An answer with only the whole match leaves the list
    // empty, and one with only events leaves state unset, which is how a caller tells the two
    // apart.
    r.List("events", a.events);
    r.Nested("state", a.state);
    return Finish(r, std::move(a));
}
Json MatchEventsResponse::ToJsonValue() const {
    Json j = Json::object();
    j["msg"] = msg;
    j["status"] = status;
    j["session"] = session;
    j["last"] = last;
    // Built as an array from the start, so an answer with no new events carries [] and not null.
    Json list = Json::array();
    for (const MatchEventEntry& e : events)
        list.push_back(e.ToJsonValue());
    j["events"] = std::move(list);
    if (state) j["state"] = state->ToJsonValue();
    return j;
}

}  // namespace game
