/*
 * Turns an unfinished match into JSON text and back, and keeps it in the settings store. Reading
 * goes in two stages: a strict reader checks that the fields are present with the right types,
 * then Validate checks that the position could have come up in play, including that its undo
 * records can be taken back. A match is handed out only when both pass; Load deletes a stored
 * entry that fails, so it is not met again.
 */
#include "game/offline/SavedMatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/store/SettingsStore.h"
#include "game/rules/MatchRules.h"

namespace game {

namespace {

using Json = nlohmann::json;
// FromJson refuses any other number, so raising it makes the matches already stored unreadable and
// Load discards them.
constexpr int kVersion = 1;
constexpr int kBlank = Dormakel::BLANK;
// A turn clock longer than an hour is no setting this game makes.
constexpr float kLongestTurn = 3600.0f;

// Piece indices run through the tigers first and then the goats; with 4 tigers the first goat is
// 4.
bool IsGoat(int piece) {
    return piece >= Dormakel::TIGER_COUNT && piece < Dormakel::PIECE_COUNT;
}

// Every field must be there with its type: a record read half would be played as if whole.
class StrictReader {
  public:
    // Only a reference is kept, so the JSON object must outlive the reader and the pointers Find
    // returns.
    explicit StrictReader(const Json& object) : object_(object) {}

    bool Int(const char* key, int& out) {
        const Json* v = Find(key);
        return v && ToInt(*v, out);
    }
    bool Float(const char* key, float& out) {
        const Json* v = Find(key);
        if (!v || !v->is_number()) return false;
        const double d = v->get<double>();
        if (!std::isfinite(d)) return false;
        out = static_cast<float>(d);
        return true;
    }
    // A list of integers of at most `most` entries.
    bool Ints(const char* key, size_t most, std::vector<int>& out) {
        const Json* v = Find(key);
        // The length is tested before anything is copied, so an oversized list is refused at once.
        // A shorter one passes; callers that need an exact length must check it themselves.
        if (!v || !v->is_array() || v->size() > most) return false;
        out.clear();
        for (const Json& e : *v) {
            int n = 0;
            if (!ToInt(e, n)) return false;
            out.push_back(n);
        }
        return true;
    }
    const Json* Find(const char* key) const {
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    static bool ToInt(const Json& v, int& out) {
        // Nothing is rounded or cut to fit: 3.0 is refused as a floating-point number, and
        // 3000000000 because it does not fit a 32-bit int.
        if (!v.is_number_integer()) return false;
        const auto n = v.get<int64_t>();
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
            return false;
        }
        out = static_cast<int>(n);
        return true;
    }

  private:
    const Json& object_;
};

// Takes back one undo record on `map`, as the screen's undo would; false when the record does
// not fit the position (a piece that is not where it says, a point that is not free, a way
// back that is no step or jump).
bool TakeBack(const UndoMoveItem& item, std::array<int, Dormakel::SPOT_COUNT>& map,
              std::vector<int>& killed, int& lastBoardedGoat) {
    const int g = item.GottiIndex;
    if (g < 0 || g >= Dormakel::PIECE_COUNT) return false;
    if (!Dormakel::IsSpot(item.FromPosition) || map[item.FromPosition] != g) return false;
    if (item.ToPosition == UndoMoveItem::TO_HAND) {
        // Goats enter in index order, so only the latest one can go back to the hand. Lowering
        // lastBoardedGoat then makes the goat before it the next that could.
        if (!IsGoat(g) || g != lastBoardedGoat || item.KilledGottiIndex != -1) return false;
        map[item.FromPosition] = kBlank;
        lastBoardedGoat -= 1;
        return true;
    }
    if (!Dormakel::IsSpot(item.ToPosition) || map[item.ToPosition] != kBlank) return false;
    // The record runs from the landing point back to the start, so both maps are looked up from
    // where the piece stands now.
    const bool step = Dormakel::VALID_MOVE_MAP[item.FromPosition].Contains(item.ToPosition);
    const bool jump = Dormakel::VALID_JUMP_MAP[item.FromPosition].Contains(item.ToPosition);
    if (item.KilledGottiIndex == -1) {
        if (!step || item.KilledToPosition != -1) return false;
    } else {
        // Only a tiger captures, by jumping over the point the goat returns to.
        if (g >= Dormakel::TIGER_COUNT || !jump) return false;
        // The captured goat must return to the middle of the jump: for a tiger going back from 2
        // to 0 that is (2 + 0) / 2 = 1.
        if (item.KilledToPosition != (item.FromPosition + item.ToPosition) / 2) return false;
        if (map[item.KilledToPosition] != kBlank) return false;
        // The captured list is in order of capture, so the goat to revive has to be its last
        // entry. Map and list are changed only after every test has passed, which leaves them
        // untouched on failure.
        if (killed.empty() || killed.back() != item.KilledGottiIndex) return false;
        killed.pop_back();
        map[item.KilledToPosition] = item.KilledGottiIndex;
    }
    map[item.ToPosition] = g;
    map[item.FromPosition] = kBlank;
    return true;
}

// Gives the name of the first thing that is wrong, which FromJson puts into its error text, or
// nothing when the match can be played on.
std::optional<std::string> Validate(const SavedMatch& m) {
    const auto inRange = [](int v, int low, int high) { return v >= low && v <= high; };
    if (!inRange(m.gameType, Dormakel::TWOPLAYERGAME, Dormakel::TIGERGAME)) return "game type";
    if (!inRange(m.difficulty, Dormakel::EASY, Dormakel::PERFECT)) return "difficulty";
    if (m.turn != Dormakel::GOAT && m.turn != Dormakel::TIGER) return "side on move";
    // Written as a negated range so that a NaN, for which every comparison is false, is refused
    // too.
    if (!(m.maxTime > 0.0f && m.maxTime <= kLongestTurn)) return "turn time";
    if (!(m.turnTimeRemaining >= 0.0f && m.turnTimeRemaining <= m.maxTime)) return "clock";
    // Goats in hand follow from the last one entered. With 4 tigers and 20 goats the pieces are 0
    // to 23: a lastBoardedGoat of 3 means none has entered and 23 - 3 = 20 are in hand.
    if (!inRange(m.lastBoardedGoat, Dormakel::TIGER_COUNT - 1, Dormakel::PIECE_COUNT - 1) ||
        m.goatsInHand != Dormakel::PIECE_COUNT - 1 - m.lastBoardedGoat) {
        return "goats in hand";
    }
    // Each piece stands on one point at most, every tiger on one; a goat that has entered is on
    // the board or among the captured, one that has not is neither.
    std::array<int, Dormakel::PIECE_COUNT> seen{};
    for (int entry : m.spotsMap) {
        if (entry == kBlank) continue;
        if (!inRange(entry, 0, Dormakel::PIECE_COUNT - 1)) return "board";
        if (++seen[entry] > 1) return "board";
    }
    for (int piece : m.killed) {
        if (!IsGoat(piece) || ++seen[piece] > 1) return "captured goats";
    }
    for (int piece = 0; piece < Dormakel::PIECE_COUNT; ++piece) {
        const bool entered = piece < Dormakel::TIGER_COUNT || piece <= m.lastBoardedGoat;
        // Catches both a piece that has vanished and a goat that is present too early. With
        // lastBoardedGoat 10, piece 10 must have been seen once and piece 11 not at all.
        if (seen[piece] != (entered ? 1 : 0)) return "board";
    }
    if (m.goatsKilled != static_cast<int>(m.killed.size())) return "captured goats";

    MatchRules rules;
    rules.spotsMap = m.spotsMap;
    rules.goatsInHand = m.goatsInHand;
    rules.goatsKilled = m.goatsKilled;
    rules.lastBoardedGoat = m.lastBoardedGoat;
    if (rules.checkGameOver()) return "a finished game";

    if (m.undo.size() > 2) return "undo records";
    std::array<int, Dormakel::SPOT_COUNT> map = m.spotsMap;
    std::vector<int> killed = m.killed;
    int lastBoarded = m.lastBoardedGoat;
    // Runs on copies, newest record first, as the screen's undo does. Each older record is thus
    // tested against the position left once the newer one is taken back.
    for (auto it = m.undo.rbegin(); it != m.undo.rend(); ++it) {
        if (!TakeBack(*it, map, killed, lastBoarded)) return "undo records";
    }
    // A value of -1 is allowed at either end: there may be no last move to mark, and a goat from
    // the hand has no starting point.
    if (m.lastTo != -1 && !Dormakel::IsSpot(m.lastTo)) return "last move";
    if (m.lastFrom != -1 && !Dormakel::IsSpot(m.lastFrom)) return "last move";
    return std::nullopt;
}

}  // namespace

std::string SavedMatch::ToJson() const {
    Json undoRecords = Json::array();
    for (const UndoMoveItem& item : undo) {
        // The order of these five numbers is the format itself: FromJson passes them by position
        // to the UndoMoveItem constructor.
        undoRecords.push_back({item.GottiIndex, item.FromPosition, item.ToPosition,
                               item.KilledGottiIndex, item.KilledToPosition});
    }
    const Json j = {{"version", kVersion},
                    {"gameType", gameType},
                    {"difficulty", difficulty},
                    {"spotsMap", spotsMap},
                    {"goatsInHand", goatsInHand},
                    {"goatsKilled", goatsKilled},
                    {"lastBoardedGoat", lastBoardedGoat},
                    {"turn", turn},
                    {"turnTimeRemaining", turnTimeRemaining},
                    {"maxTime", maxTime},
                    {"killed", killed},
                    {"undo", undoRecords},
                    {"lastMove", {lastFrom, lastTo}}};
    return j.dump();
}

std::optional<SavedMatch> SavedMatch::FromJson(const std::string& text, std::string& error) {
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    StrictReader r(j);
    SavedMatch m;
    int version = 0;
    // Checked before the other fields, so a record of another layout is reported as an unknown
    // version and not as a missing field.
    if (!r.Int("version", version) || version != kVersion) {
        error = "unknown version";
        return std::nullopt;
    }
    std::vector<int> spots, last;
    const bool read =
        r.Int("gameType", m.gameType) && r.Int("difficulty", m.difficulty) &&
        r.Ints("spotsMap", Dormakel::SPOT_COUNT, spots) && r.Int("goatsInHand", m.goatsInHand) &&
        r.Int("goatsKilled", m.goatsKilled) && r.Int("lastBoardedGoat", m.lastBoardedGoat) &&
        r.Int("turn", m.turn) && r.Float("turnTimeRemaining", m.turnTimeRemaining) &&
        r.Float("maxTime", m.maxTime) && r.Ints("killed", Dormakel::GOAT_COUNT, m.killed) &&
        r.Ints("lastMove", 2, last);
    // Ints only limits the length from above, so the exact sizes are tested here, before the copy
    // into the fixed array and the reads of last[0] and last[1].
    if (!read || spots.size() != Dormakel::SPOT_COUNT || last.size() != 2) {
        error = "a field is missing or of the wrong type";
        return std::nullopt;
    }
    std::copy(spots.begin(), spots.end(), m.spotsMap.begin());
    m.lastFrom = last[0];
    m.lastTo = last[1];
    const Json* undo = r.Find("undo");
    if (!undo || !undo->is_array() || undo->size() > 2) {
        error = "the undo records are not a list of at most two";
        return std::nullopt;
    }
    for (const Json& record : *undo) {
        int f[5] = {};
        bool whole = record.is_array() && record.size() == 5;
        // Stops at the first entry that is no integer; a record that is no list of five never
        // enters the loop.
        for (size_t i = 0; whole && i < 5; ++i)
            whole = StrictReader::ToInt(record[i], f[i]);
        if (!whole) {
            error = "an undo record is not five integers";
            return std::nullopt;
        }
        m.undo.emplace_back(f[0], f[1], f[2], f[3], f[4]);
    }
    if (const std::optional<std::string> wrong = Validate(m)) {
        error = "impossible " + *wrong;
        return std::nullopt;
    }
    return m;
}

std::optional<SavedMatch> SavedMatch::Load(engine::SettingsStore& settings) {
    const std::optional<engine::SettingsStore::Value> value = settings.Get(kKey);
    if (!value) return std::nullopt;
    // This text stays in place when the stored value is of another type, as FromJson, which would
    // replace it, is then not called. A missing entry has already returned without a warning.
    std::string error = "not a text";
    std::optional<SavedMatch> match;
    if (const auto* text = std::get_if<std::string>(&*value)) match = FromJson(*text, error);
    if (!match) {
        engine::Log::Warning(std::string("The stored offline match is discarded: ") + error);
        Discard(settings);
    }
    return match;
}

bool SavedMatch::Save(engine::SettingsStore& settings) const {
    return settings.SetString(kKey, ToJson());
}

void SavedMatch::Discard(engine::SettingsStore& settings) {
    settings.DeleteKey(kKey);
}

}  // namespace game
