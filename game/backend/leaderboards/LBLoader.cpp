/*
 * Draws one ranking as rows on the screen from the rankings kept in the settings store.
 * ShowLeaderbaords finds the container, reads the cache and the signed-in user's name, removes the
 * old rows and has CreateHighscoreEntryTransform build one row per entry. The list of built rows
 * is the shared state: its length gives the next row its rank and position, and Inspect reads the
 * rows back through it.
 */
#include "game/backend/leaderboards/LBLoader.h"

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/backend/UserData.h"
#include "game/ui/FittedText.h"

namespace game {

namespace {
// Green, dark enough to read on the light rows, also under the shade shown while loading.
constexpr engine::Color kFirstRowColour = engine::Color::Rgb(0x0F4A14);
// Indexed by rank - 1, so its length must match the rank <= 3 tests below.
constexpr const char* kMedals[] = {"medal_gold", "medal_silver", "medal_bronze"};

// Gives null both when the child is missing and when it has no Text, so callers test the result
// once and a template without that part still works.
engine::Text* TextIn(engine::GameObject& row, const char* name) {
    engine::GameObject* o = row.FindDescendant(name);
    return o ? o->GetComponent<engine::Text>() : nullptr;
}

engine::Image* ImageIn(engine::GameObject& row, const char* name) {
    engine::GameObject* o = row.FindDescendant(name);
    return o ? o->GetComponent<engine::Image>() : nullptr;
}
}  // namespace

// No stored text is the normal case before any rankings were cached and gives nothing silently;
// only a text that cannot be read is logged.
std::optional<LBInfo> LBLoader::Cached(const engine::SettingsStore& settings) {
    const std::string text = settings.GetString(kCacheKey);
    if (text.empty()) return std::nullopt;
    auto info = LBInfo::FromJson(text);
    if (!info)
        engine::Log::Warning(std::string("the cached rankings under ") + kCacheKey +
                             " cannot be read; none are shown");
    return info;
}

// The all-time ranking, or one of any other type, is not drawn here and stays empty until
// ShowLeaderbaords is called.
void LBLoader::Awake() {
    if (LeaderboardType == "daily" || LeaderboardType == "monthly") ShowLeaderbaords();
}

// The reference points into the record passed in, so that record must outlive its use.
const std::vector<HighscoreEntry>& LBLoader::Pick(const LBInfo& info) const {
    if (LeaderboardType == "daily") return info.daily;
    if (LeaderboardType == "monthly") return info.monthly;
    return info.overall;
}

void LBLoader::ShowLeaderbaords() {
    entryContainer = gameObject().FindDescendant(kContainerName);
    entryTemplate = entryContainer ? entryContainer->FindChild(kTemplateName) : nullptr;
    if (!entryTemplate) {
        engine::Log::Error(std::string("LBLoader on '") + gameObject().name() + "': no " +
                           kContainerName + " with a " + kTemplateName);
        return;
    }
    // Hidden before the cache is looked at, so the sample row does not show even when there are no
    // rankings to draw.
    entryTemplate->SetActive(false);

    const std::optional<LBInfo> info = Cached(runtime().settings());
    if (!info) return;
    const std::optional<UserData> user = UserData::Load(runtime().settings());
    // Left empty when nobody is signed in, and then no row is marked, not even one whose username
    // is empty.
    ownName_ = user ? user->username : std::string();

    // Each old row is hidden first, so it is out of sight whenever the destruction takes effect.
    // The list must then be cleared: it would otherwise hold pointers to destroyed rows, and the
    // new ranks would continue from the old count.
    for (engine::GameObject* row : highscoreEntryTransformList) {
        row->SetActive(false);
        runtime().Destroy(row);
    }
    highscoreEntryTransformList.clear();
    for (const HighscoreEntry& entry : Pick(*info))
        CreateHighscoreEntryTransform(entry, *entryContainer, highscoreEntryTransformList);
}

// The place comes from the number of rows already in the list, so entries must be added best
// first. With three rows present the next gets rank 4 and y = 96 * 3 = 288. Equal scores still get
// successive ranks.
void LBLoader::CreateHighscoreEntryTransform(const HighscoreEntry& highscoreEntry,
                                             engine::GameObject& container,
                                             std::vector<engine::GameObject*>& transformList) {
    const size_t built = transformList.size();
    const size_t rank = built + 1;
    engine::GameObject* row =
        runtime().resources().Instantiate(runtime(), kTemplateName, &container);
    if (!row) return;
    row->SetName("highscoreEntry" + std::to_string(rank));
    row->rect.anchoredPosition = {0.0f, kRowHeight * static_cast<float>(built)};
    row->SetActive(true);

    engine::Text* pos = TextIn(*row, "posText");
    engine::Text* score = TextIn(*row, "scoreText");
    engine::Text* name = TextIn(*row, "nameText");
    // The first three places show a medal in place of a number.
    if (pos) pos->text = rank <= 3 ? std::string() : std::to_string(rank);
    if (engine::Image* photo = ImageIn(*row, "playerPhoto")) {
        // The code is used as the sprite's name: "dk7" becomes "avatar/dk7".
        photo->SetSprite("avatar/" + highscoreEntry.avatar_code);
    }
    if (score) score->text = std::to_string(highscoreEntry.score);
    if (name) ShowText(&name->gameObject(), highscoreEntry.username);
    if (engine::GameObject* background = row->FindDescendant("background")) {
        // Only odd ranks keep their background, which gives the list its stripes.
        background->SetActive(rank % 2 == 1);
    }
    if (rank == 1) {
        // Any of the three may be null when the template lacks that text.
        for (engine::Text* text : {pos, score, name}) {
            if (text) text->color = kFirstRowColour;
        }
    }
    // The player's own row stands out: its frame shows and its name is bold.
    const bool own = !ownName_.empty() && highscoreEntry.username == ownName_;
    if (engine::GameObject* mark = row->FindDescendant("ownMark")) mark->SetActive(own);
    if (name) name->bold = own;
    if (engine::GameObject* trophy = row->FindDescendant("trophy")) {
        // Set both ways, so the row does not depend on how the template left its trophy.
        trophy->SetActive(rank <= 3);
        if (rank <= 3) {
            if (auto* image = trophy->GetComponent<engine::Image>()) {
                image->SetSprite(kMedals[rank - 1]);
            }
        }
    }
    // Added last, because the length of the list is what numbers the next row.
    transformList.push_back(row);
}

// Reports what the row objects hold, not what the cache says. The trophy is given as its sprite
// path only while it is active, so from the fourth place on it is an empty string.
nlohmann::json LBLoader::Inspect() const {
    nlohmann::json rows = nlohmann::json::array();
    for (const engine::GameObject* row : highscoreEntryTransformList) {
        auto text = [row](const char* name) {
            const engine::GameObject* o = row->FindDescendant(name);
            const auto* t = o ? o->GetComponent<engine::Text>() : nullptr;
            return t ? t->text : std::string();
        };
        const engine::GameObject* trophy = row->FindDescendant("trophy");
        const auto* medal = trophy ? trophy->GetComponent<engine::Image>() : nullptr;
        const engine::GameObject* background = row->FindDescendant("background");
        rows.push_back({{"pos", text("posText")},
                        {"name", text("nameText")},
                        {"score", text("scoreText")},
                        {"trophy", trophy && trophy->activeSelf() && medal ? medal->spritePath()
                                                                           : std::string()},
                        {"background", background && background->activeSelf()},
                        {"y", row->rect.anchoredPosition.y}});
    }
    return {{"LeaderboardType", LeaderboardType}, {"rows", rows}};
}

}  // namespace game
