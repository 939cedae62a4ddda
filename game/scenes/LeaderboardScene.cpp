// The leaderboard screen: three rankings as tabs, the player's own area, and the loading panel.
#include "game/scenes/LeaderboardScene.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/scene/Animator.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Widgets.h"
#include "game/backend/leaderboards/LBLoader.h"
#include "game/backend/leaderboards/LeaderBoardController.h"
#include "game/scenes/SceneStyle.h"

namespace game {

namespace {
using namespace engine;
using namespace engine::widgets;

// Distances run from the top of the canvas. With the height below, the rows span 380 to 1490; the
// panel behind them adds 10 at either end and so covers 370 to 1500. That leaves 15 under the
// tabs, which end at 355, and 25 above the player's area, which starts at 1525.
constexpr float kListTop = 380.0f;
// The list fills the room down to the player's area; the rest scrolls.
constexpr float kListHeight = 1110.0f;
constexpr float kRowWidth = 960.0f;
constexpr Color kRowStripe = Color::Rgb(0xE6D5B8);
constexpr Color kRowOwn = Color::Rgb(0xFFF1C4);
constexpr Color kLoadingShade = Color::Rgb(0x000000, 0.15f);

struct Tab {
    const char* button;
    const char* caption;
    const char* view;
    const char* type;
};
// The position in this array is the tab's number everywhere: it places the button from left to
// right, indexes the arrays of LeaderboardTabs and is the value Select takes.
constexpr std::array<Tab, 3> kTabs = {{{"BtnTabToday", "TODAY", "LBDaily", "daily"},
                                       {"BtnTabMonth", "THIS MONTH", "LBMonthly", "monthly"},
                                       {"BtnTabAllTime", "ALL TIME", "LBAllTime", "overall"}}};

// The tabs. Every view stays active, so each is redrawn when the answer comes; the views of
// the other tabs are transparent and their lists do not scroll.
class LeaderboardTabs : public Component {
    DK_COMPONENT(LeaderboardTabs)
  public:
    // These three run in parallel with kTabs and point at components that live on objects in the
    // canvas. They start null; the scene builder fills them, and Select and Apply skip the empty
    // entries.
    std::array<LBLoader*, kTabs.size()> views{};
    std::array<ScrollView*, kTabs.size()> lists{};
    std::array<Image*, kTabs.size()> tabImages{};

    void Select(size_t tab) {
        // A number past the end picks the last tab, so 7 becomes 2. This keeps selected_ a valid
        // index, which Inspect and the scroll below rely on when they index without a check.
        selected_ = std::min(tab, views.size() - 1);
        for (size_t i = 0; i < tabImages.size(); ++i) {
            if (!tabImages[i]) continue;
            const bool on = i == selected_;
            tabImages[i]->SetSprite(on ? "ui/btn_orange" : "ui/btn_blue");
            // Dark ink reads on the orange of the tab shown, cream on the blue of the others.
            if (auto* caption = tabImages[i]->gameObject().GetComponentInChildren<Text>()) {
                caption->color = on ? style::kInk : style::kCream;
            }
        }
        // Comes before the scroll so that the newly shown list is already enabled and has its
        // current content height when it is moved to the top.
        Apply();
        // A tab opens at the top of its list.
        if (lists[selected_]) lists[selected_]->ScrollTo(0.0f);
    }
    // Rows are rebuilt at any time: each list is as tall as its rows.
    void Update() override { Apply(); }

    nlohmann::json Inspect() const override { return {{"tab", kTabs[selected_].type}}; }

  private:
    // Brings the views in line with selected_ from scratch, so it can be repeated every frame, and
    // a change in the number of rows is picked up at the next Update. A hidden view only gets
    // alpha 0 and stays an active object.
    void Apply() {
        for (size_t i = 0; i < views.size(); ++i) {
            if (!views[i]) continue;
            const bool shown = i == selected_;
            views[i]->gameObject().alpha = shown ? 1.0f : 0.0f;
            if (ScrollView* list = lists[i]) {
                // The views lie on top of one another in the same panel, so only the shown one may
                // have a working list.
                list->SetEnabled(shown);
                list->contentHeight =
                    LBLoader::kRowHeight * static_cast<float>(views[i]->rows().size());
            }
        }
    }

    size_t selected_ = 0;
};

// Sets the row template's size and place, then its children, as every copy has them.
void BuildEntryRow(GameObject& row) {
    // Anchor and pivot are both the middle of the top edge, so a row's position is the distance
    // from the top of the container to the top of the row: a y of 3 * kRowHeight places it
    // directly under three rows.
    row.rect.anchorMin = row.rect.anchorMax = {0.5f, 0.0f};
    row.rect.pivot = {0.5f, 0.0f};
    row.rect.anchoredPosition = {0.0f, 0.0f};
    row.rect.sizeDelta = {kRowWidth, LBLoader::kRowHeight};
    GameObject& background = Box(row, "background", Fill(0, 4, 0, 4), kRowStripe);
    background.GetComponent<Image>()->raycastTarget = false;
    // The player's own row: a gold frame around it, shown by the list when the row is theirs.
    GameObject& mark = Box(row, "ownMark", Fill(0, 2, 0, 2), style::kGold);
    mark.GetComponent<Image>()->raycastTarget = false;
    // Covers the gold box except for 6 units at each edge, and that uncovered rim is the frame.
    // The mark is built after the stripe and before the texts, so it hides the first and stays
    // under the others.
    GameObject& inner = Box(mark, "ownMarkInner", Fill(6, 6, 6, 6), kRowOwn);
    inner.GetComponent<Image>()->raycastTarget = false;
    mark.SetActive(false);
    Label(row, "posText", At({0.0f, 0.5f}, {60, 0}, {100, 80}), "", 44.0f, style::kInk)
        .GetComponent<Text>()
        ->bold = true;
    // Has the same centre as posText, so a row can show either the medal or the number readably,
    // not both.
    GameObject& trophy = Picture(row, "trophy", At({0.0f, 0.5f}, {60, 0}, {76, 76}), "medal_gold");
    trophy.GetComponent<Image>()->raycastTarget = false;
    trophy.GetComponent<Image>()->preserveAspect = true;
    GameObject& photo =
        Picture(row, "playerPhoto", At({0.0f, 0.5f}, {170, 0}, {80, 80}), "avatar/dk0");
    photo.GetComponent<Image>()->raycastTarget = false;
    photo.GetComponent<Image>()->preserveAspect = true;
    // The name box runs from 260 to 760 in the 960 wide row. The photo ends at 210, and the score
    // box, hung from the right edge, runs from 760 to 940, so a wider name box would run into the
    // score.
    Text& name = *style::Fitted(Label(row, "nameText", At({0.0f, 0.5f}, {510, 0}, {500, 80}), "",
                                      42.0f, style::kInk))
                      .GetComponent<Text>();
    name.alignment = TextAlign::Left;
    Text& score =
        *Label(row, "scoreText", At({1.0f, 0.5f}, {-110, 0}, {180, 80}), "", 42.0f, style::kInk)
             .GetComponent<Text>();
    score.alignment = TextAlign::Right;
    score.bold = true;
}

void BuildLeaderboardScene(Runtime& runtime) {
    GameObject& canvas = Screen(runtime, "LeaderboardCanvas");
    Picture(canvas, "Background", Fill(), "ui/menu_bg").GetComponent<Image>()->raycastTarget =
        false;
    auto& board = canvas.AddComponent<LeaderBoardController>();
    auto& tabs = canvas.AddComponent<LeaderboardTabs>();

    GameObject& plate = Box(canvas, "PnlTitle", At({0, 0}, {540, 140}, {1000, 160}), style::kBar);
    GameObject& title = Label(plate, "TxtTitle", At({0.5f, 0.5f}, {40, 0}, {700, 120}),
                              "Leaderboards", 76.0f, style::kCream);
    title.GetComponent<Text>()->bold = true;
    style::IconButton(plate, "BtnBack", At({0.0f, 0.5f}, {90, 0}, {120, 120}), "ui/icon_back",
                      [&board] { board.GoToScene("MenuScene"); });

    for (size_t i = 0; i < kTabs.size(); ++i) {
        // Gives centres at 200, 540 and 880. With buttons 320 wide this leaves gaps of 20 and
        // spans 40 to 1040, the same edges as the list panel.
        const float x = 200.0f + 340.0f * static_cast<float>(i);
        GameObject& button =
            style::TextButton(canvas, kTabs[i].button, At({0, 0}, {x, 300}, {320, 110}),
                              kTabs[i].caption, "ui/btn_blue", [&tabs, i] { tabs.Select(i); });
        tabs.tabImages[i] = button.GetComponent<Image>();
    }

    const float listHeight = kListHeight;
    GameObject& lists = Box(
        canvas, "PnlLists",
        At({0, 0}, {540, kListTop + listHeight / 2.0f}, {1000, listHeight + 20}), style::kPanel);
    lists.GetComponent<Image>()->raycastTarget = false;
    for (size_t i = 0; i < kTabs.size(); ++i) {
        // The insets turn the panel of 1000 by 1130 into a view of 960 by 1110, which is exactly
        // kRowWidth by kListHeight.
        GameObject& view = Node(lists, kTabs[i].view, Fill(20, 10, 20, 10));
        auto& loader = view.AddComponent<LBLoader>();
        loader.LeaderboardType = kTabs[i].type;
        GameObject& container = Node(view, LBLoader::kContainerName,
                                     At({0.5f, 0.0f}, {0, 0}, {kRowWidth, LBLoader::kRowHeight}));
        container.rect.pivot = {0.5f, 0.0f};
        // Needs the template to be registered already. The copy is a pattern and not a ranking
        // entry, so it is switched off; when none can be made, the view is still set up without
        // it.
        GameObject* row =
            runtime.resources().Instantiate(runtime, LBLoader::kTemplateName, &container);
        if (row) row->SetActive(false);
        tabs.views[i] = &loader;
        auto& list = view.AddComponent<ScrollView>();
        list.content = &container;
        list.step = LBLoader::kRowHeight;
        tabs.lists[i] = &list;
    }

    // The player's own area.
    GameObject& me = Box(canvas, "PnlMe", At({0, 0}, {540, 1690}, {1000, 330}), style::kBar);
    Picture(me, "ImgAvatarFrame", At({0.0f, 0.0f}, {130, 120}, {200, 200}), "ui/avatar_frame");
    board.ImgProfilePic =
        Picture(me, "ImgProfilePic", At({0.0f, 0.0f}, {130, 120}, {170, 170}), "avatar/dk0")
            .GetComponent<Image>();
    auto line = [&me](const char* name, Vec2 at, Vec2 size, float font) -> Text& {
        Text& t = *Label(me, name, At({0.0f, 0.0f}, at, size), "", font, style::kCream)
                       .GetComponent<Text>();
        t.alignment = TextAlign::Left;
        return t;
    };
    board.TxtUserNameMe = &line("TxtUserNameMe", {620, 65}, {700, 80}, 56.0f);
    board.TxtUserNameMe->bold = true;
    style::Fitted(board.TxtUserNameMe->gameObject());
    board.TxtUserPointsMe = &line("TxtUserPointsMe", {620, 145}, {700, 70}, 44.0f);
    board.RankToday = &line("RankToday", {205, 265}, {330, 70}, 36.0f);
    board.RankMonthly = &line("RankMonthly", {535, 265}, {330, 70}, 36.0f);
    // Narrower than the other two so that it ends at 1000, the edge of the area; at 330 wide it
    // would reach 1020.
    board.RankAllTime = &line("RankAllTime", {855, 265}, {290, 70}, 36.0f);
    for (Text* rank : {board.RankToday, board.RankMonthly, board.RankAllTime})
        rank->color = style::kGold;

    // Over the lists while the answer is awaited: the cached rankings show through it.
    GameObject& loading = Box(
        canvas, "PnlLoading",
        At({0, 0}, {540, kListTop + listHeight / 2.0f}, {1000, listHeight + 20}), kLoadingShade);
    // The shade covers the same rectangle as PnlLists and is drawn over it; without this it would
    // take the touches meant for the lists while loading.
    loading.GetComponent<Image>()->raycastTarget = false;
    board.PnlLoading = &loading;
    GameObject& circle = Picture(loading, "PnlLoadingCircle",
                                 At({0.5f, 0.5f}, {0, -80}, {180, 180}), "ui/clock_ring");
    circle.GetComponent<Image>()->color = style::kClock;
    circle.GetComponent<Image>()->raycastTarget = false;
    circle.AddComponent<Animator>().StartSpin(240.0f);
    board.PnlLoadingCircle = &circle;
    // The message reads on a plate of its own, whatever rows show through the shade.
    GameObject& messagePlate =
        Box(loading, "PnlErrorMsg", At({0.5f, 0.5f}, {0, 100}, {920, 110}), style::kBar);
    messagePlate.GetComponent<Image>()->raycastTarget = false;
    GameObject& message =
        Label(messagePlate, "TxtErrorMsg", Fill(10, 0, 10, 0), "", 48.0f, style::kCream);
    message.GetComponent<Text>()->bold = true;
    board.TxtErrorMsg = message.GetComponent<Text>();
    board.TxtErrorMsgAnim = &message.AddComponent<Animator>();
    board.TxtErrorMsgAnim->OnTrigger("Change", Effects::Pulse(1.15f, 0.3));

    // Must come after the arrays are filled: Select skips null entries, so an earlier call would
    // leave the buttons all blue. It shows the first tab and makes the other views transparent.
    tabs.Select(0);
}
}  // namespace

void RegisterLeaderboardScene(Runtime& runtime) {
    // The scene builder instantiates this template by name, so it has to be registered by the time
    // the scene is built.
    runtime.resources().RegisterTemplate(LBLoader::kTemplateName, BuildEntryRow);
    runtime.RegisterScene("LeaderboardScene", BuildLeaderboardScene);
}

}  // namespace game
