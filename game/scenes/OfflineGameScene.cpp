// The offline match screen: board in the middle, the opponent's panel above it and the local
// player's below, goats in hand and captured goats in the strips between.
#include "game/scenes/OfflineGameScene.h"

#include <string>

#include "engine/scene/Animator.h"
#include "engine/ui/Widgets.h"
#include "game/offline/OfflineGame.h"
#include "game/scenes/AdPlacements.h"
#include "game/scenes/MatchViewScene.h"
#include "game/scenes/SceneStyle.h"

namespace game {

namespace {
using namespace engine;
using namespace engine::widgets;
using style::TextButton;

GameObject& Centered(GameObject& parent, const std::string& name, Vec2 center, Vec2 size) {
    return Node(parent, name, At({0, 0}, center, size));
}

void BuildOfflineGameScene(Runtime& runtime) {
    GameObject& canvas = match_scene::MatchCanvas(runtime);
    auto& game = canvas.AddComponent<OfflineGame>();

    // Top bar: surrender, sound and the wallet.
    GameObject& top = match_scene::TopBar(
        canvas, game, [&game] { game.ShowConfirmSurrender(); },
        [&game] { game.ShowSoundSettingDialog(); });
    Picture(top, "ImgDiamond", At({1, 0.5f}, {-230, 0}, {90, 90}), "ui/diamond");
    game.TxtDiamondCount = &Label(top, "TxtDiamondCount", At({1, 0.5f}, {-110, 0}, {140, 90}), "0",
                                  60.0f, style::kCream);

    match_scene::PanelsAndBoard(runtime, canvas, game, [&game] { game.HandleTouchSpot(); });

    // Undo, and the notice when it cannot be paid for.
    GameObject& undo = Centered(canvas, "PnlUndoMove", {540, 1845}, {420, 120});
    game.PnlUndoMove = &undo;
    TextButton(undo, "BtnUndo", Fill(), "UNDO  (2)", "ui/btn_blue", [&game] { game.UndoMove(); });
    undo.SetActive(false);
    GameObject& hint = Centered(canvas, "PnlHint", {900, 1845}, {240, 120});
    game.PnlHint = &hint;
    TextButton(hint, "BtnHint", Fill(), "HINT  (1)", "ui/btn_blue", [&game] { game.ShowHint(); });
    hint.SetActive(false);
    // Rings over the hinted move's spots; touches go through to the spot below.
    for (auto [name, mark] :
         {std::pair{"HintFrom", &game.HintFrom}, std::pair{"HintTo", &game.HintTo}}) {
        GameObject& ring = Box(canvas, name, At({0, 0}, {0, 0}, {150, 150}),
                               Color::Rgb(name[4] == 'F' ? 0x3BA7FF : 0x3BFF7A, 0.45f));
        ring.GetComponent<Image>()->raycastTarget = false;
        ring.SetActive(false);
        *mark = &ring;
    }
    GameObject& notice =
        Box(canvas, "NotEnoughDiamond", At({0, 0}, {540, 1340}, {860, 140}), style::kWarning);
    Label(notice, "Text", Fill(), "Not enough diamonds", 52.0f, style::kCream);
    notice.alpha = 0.0f;
    notice.GetComponent<Image>()->raycastTarget = false;
    auto& noticeAnimator = notice.AddComponent<Animator>();
    noticeAnimator.OnTrigger("Show", style::FlashNotice());
    game.NotEnoughDiamondAnimator = &noticeAnimator;

    game.OnGameOverFinished.AddListener([&game] {
        if (game.playAgainChosen) {
            game.PlayAgain();
        } else {
            game.GoToMenuScene();
        }
    });
    AddInterstitialAfterMatch(canvas, game.OnGameOverFinished);
}
}  // namespace

void RegisterOfflineGameScene(Runtime& runtime) {
    runtime.RegisterScene("OfflineGameScene", BuildOfflineGameScene);
}

}  // namespace game
