#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/scene/Component.h"
#include "game/backend/Responses.h"

namespace engine {
class GameObject;
class SettingsStore;
}  // namespace engine

namespace game {

// One ranking as a list of rows, drawn from the rankings cached under "LeaderboardInfo". Its
// object has the child "highscoreEntryContainer", which holds the hidden row
// "highscoreEntryTemplate". Rows are copies of it, built from the resource template of the same
// name, as the row itself was.
class LBLoader : public engine::Component {
    DK_COMPONENT(LBLoader)
  public:
    static constexpr const char* kCacheKey = "LeaderboardInfo";
    static constexpr const char* kContainerName = "highscoreEntryContainer";
    static constexpr const char* kTemplateName = "highscoreEntryTemplate";
    // Rows sit this far below one another.
    static constexpr float kRowHeight = 96.0f;

    // "daily", "monthly", or anything else for the all-time ranking.
    std::string LeaderboardType = "daily";

    void Awake() override;
    nlohmann::json Inspect() const override;

    // Rebuilds the rows from the cache; without a cached record the rows shown stay.
    void ShowLeaderbaords();
    void CreateHighscoreEntryTransform(const HighscoreEntry& highscoreEntry,
                                       engine::GameObject& container,
                                       std::vector<engine::GameObject*>& transformList);

    const std::vector<engine::GameObject*>& rows() const { return highscoreEntryTransformList; }
    // The rankings as cached; nothing when none are.
    static std::optional<LBInfo> Cached(const engine::SettingsStore& settings);

  private:
    const std::vector<HighscoreEntry>& Pick(const LBInfo& info) const;

    engine::GameObject* entryContainer = nullptr;
    engine::GameObject* entryTemplate = nullptr;
    std::vector<engine::GameObject*> highscoreEntryTransformList;
    // The signed-in player's name, whose row is marked; empty when nobody is signed in.
    std::string ownName_;
};

}  // namespace game
