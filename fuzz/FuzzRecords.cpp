// Answer bodies and broker messages as the game receives them: every record's reader must
// refuse or read any text, and what it reads must survive its own ToJson and a second read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/backend/Responses.h"
#include "game/backend/UserData.h"

namespace {

void Require(bool condition, const char* record, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s: %s\n", record, what);
    std::abort();
}

template <typename Record>
void RoundTrip(std::string_view text, const char* name) {
    const auto record = Record::FromJson(text);
    if (!record) return;
    const std::string written = record->ToJson();
    const auto again = Record::FromJson(written);
    Require(again.has_value(), name, "its own text cannot be read");
    Require(*again == *record, name, "reads back different from what was written");
    Require(again->ToJson() == written, name, "a second ToJson differs from the first");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RoundTrip<game::UserData>(text, "UserData");
    RoundTrip<game::AuthorizeResponse>(text, "AuthorizeResponse");
    RoundTrip<game::LeaderboardResponse>(text, "LeaderboardResponse");
    RoundTrip<game::LBInfo>(text, "LBInfo");
    RoundTrip<game::HighscoreEntry>(text, "HighscoreEntry");
    RoundTrip<game::PlayerRank>(text, "PlayerRank");
    RoundTrip<game::CreateGameResponse>(text, "CreateGameResponse");
    RoundTrip<game::AutoMatchResponse>(text, "AutoMatchResponse");
    RoundTrip<game::ChalResponse>(text, "ChalResponse");
    return 0;
}
