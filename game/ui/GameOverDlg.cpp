/*
 * Presents a match result and offers the ways on from it. Init stores the result and hides the
 * optional buttons, the Offer methods then supply actions and reveal their buttons, and Open, run
 * from the base class's Start, picks the title, sound, stars and diamond credit from the winner
 * and the global game type and mode. OK, play again and review close the dialog with their action,
 * while the two rematch buttons run theirs with the dialog still open.
 */
#include "game/ui/GameOverDlg.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/ui/AudioManager.h"

namespace game {

namespace {
// Guards the index into the reason table, so a negative or too large number from a result is never
// used to read it.
bool IsKnownReason(int reason) {
    return reason >= 0 && reason < static_cast<int>(Dormakel::GameOverReason.size());
}
}  // namespace

void GameOverDlg::Init(engine::GameObject* canvas, Dormakel::Win win_, int cntDiamond,
                       std::function<void()> OnGameOverCloseAction) {
    win = win_;
    diamondCount = cntDiamond;
    OnGameOverClosed = std::move(OnGameOverCloseAction);
    Attach(canvas);
    ShowWheel(false);
    if (GameOverOK) GameOverOK->onClick.AddListener([this] { OnGameOverOK(); });
    if (BtnPlayAgain) {
        BtnPlayAgain->onClick.AddListener([this] { OnPlayAgain(); });
        // Stays hidden until an action is offered; the listener is wired once here, so an offer
        // never has to add another.
        BtnPlayAgain->gameObject().SetActive(false);
    }
    if (BtnReview) {
        BtnReview->onClick.AddListener([this] { OnReview(); });
        BtnReview->gameObject().SetActive(false);
    }
    for (engine::Button* button : {BtnRematch, BtnAcceptRematch}) {
        if (button) button->gameObject().SetActive(false);
    }
    if (BtnRematch) BtnRematch->onClick.AddListener([this] { OnRematch(); });
    if (BtnAcceptRematch) BtnAcceptRematch->onClick.AddListener([this] { OnAcceptRematch(); });
    if (TxtRematch) TxtRematch->text.clear();
    ShowPointsWon("");
}

void GameOverDlg::OfferRematch(std::function<void()> rematch, std::function<void()> accept) {
    OnRematchAction = std::move(rematch);
    OnAcceptRematchAction = std::move(accept);
    // Only the rematch button can show at this point; accept waits for a later ShowRematch call
    // that asks for it.
    ShowRematch("", OnRematchAction != nullptr, false);
}

void GameOverDlg::ShowRematch(const std::string& text, bool rematchShown, bool acceptShown) {
    if (TxtRematch) TxtRematch->text = text;
    // A request to show is not enough: without a stored action the button stays hidden, so no
    // visible button is left with nothing to run.
    if (BtnRematch) BtnRematch->gameObject().SetActive(rematchShown && OnRematchAction);
    if (BtnAcceptRematch) {
        BtnAcceptRematch->gameObject().SetActive(acceptShown && OnAcceptRematchAction);
    }
}

void GameOverDlg::OfferPlayAgain(std::function<void()> action) {
    OnPlayAgainAction = std::move(action);
    if (BtnPlayAgain) BtnPlayAgain->gameObject().SetActive(OnPlayAgainAction != nullptr);
}

void GameOverDlg::OfferReview(std::function<void()> action) {
    OnReviewAction = std::move(action);
    if (BtnReview) BtnReview->gameObject().SetActive(OnReviewAction != nullptr);
}

void GameOverDlg::ShowPointsWon(const std::string& text) {
    if (TxtPointsWon) TxtPointsWon->text = text;
}

// For example, a win by TRAPPED_TIGERS gives 5 and a loss by it 1, while any other known reason
// gives 1 for a win and 0 for a loss.
int GameOverDlg::DiamondAward(bool localWon, int reason) {
    if (!IsKnownReason(reason)) return 0;
    const bool decisive =
        reason == Dormakel::TRAPPED_TIGERS || reason == Dormakel::FIVE_GOATS_KILLED;
    if (localWon) return decisive ? 5 : 1;
    return decisive ? 1 : 0;
}

void GameOverDlg::Open() {
    // This title remains only when there is no result; otherwise it is replaced at the end.
    if (GameOverTitle) GameOverTitle->text = "GameOver";
    if (!win) {
        engine::Log::Error("GameOverDlg opened without a result");
        return;
    }
    const int reason = win->Reason;
    std::string message;
    if (IsKnownReason(reason)) {
        message = std::string(Dormakel::GameOverReason[static_cast<size_t>(reason)]);
    } else {
        engine::Log::Error("GameOverDlg: unknown game-over reason " + std::to_string(reason));
    }
    // An unknown reason leaves this line empty, but the title is still chosen and the award comes
    // out as 0.
    if (GameOverMessage) GameOverMessage->text = message;

    // Online results skip Credit below, so the points line stays empty, as Init left it, until
    // ShowPointsWon is called.
    const bool online = Dormakel::gameMode == Dormakel::ONLINE_PRIVATE ||
                        Dormakel::gameMode == Dormakel::ONLINE_AUTOMATCH;
    const char* sideTitle = win->Winner == Dormakel::GOAT ? "GOATS WON!" : "TIGERS WON!";
    std::string title;
    // One player against the computer or online is told in their own terms; two on one device
    // are told which side won.
    if (Dormakel::gameType == win->Winner) {
        // The game type holds the local player's side in one-player games, so equality with the
        // winner means that this player won.
        title = "YOU WON!";
        AudioManager::Play("WinnerSound");
        if (!online) Credit(DiamondAward(true, reason));
        ShowWheel(true);
        StartRoutine(AnimateStars());
    } else if (Dormakel::gameType == Dormakel::GOATGAME ||
               Dormakel::gameType == Dormakel::TIGERGAME) {
        title = "YOU LOST!";
        AudioManager::Play("LoserSound");
        if (!online) Credit(DiamondAward(false, reason));
    } else {
        // No single local player won or lost here, so nothing is credited.
        title = sideTitle;
        AudioManager::Play("WinnerSound");
        ShowWheel(true);
        StartRoutine(AnimateStars());
    }
    if (GameOverTitle) GameOverTitle->text = title;
}

// The stored number is the new total, not the award: with 12 passed to Init and an award of 5, 17
// is written. An award of 0 changes the points line but leaves the settings alone.
void GameOverDlg::Credit(int award) {
    ShowPointsWon(award <= 0   ? "No diamonds this time"
                  : award == 1 ? "+1 diamond"
                               : "+" + std::to_string(award) + " diamonds");
    if (award <= 0) return;
    diamondCount += award;
    runtime().settings().SetInt("DiamondCount", diamondCount);
}

void GameOverDlg::ShowWheel(bool show) {
    if (BgWheel) BgWheel->gameObject().SetActive(show);
}

// The stars are due about 0.5, 1.0 and 1.5 seconds after the routine starts. A missing animator
// skips only its trigger; its sound and its wait remain.
engine::Routine GameOverDlg::AnimateStars() {
    co_await engine::WaitForSeconds{kStarInterval};
    engine::Animator* const stars[] = {StarAnim1, StarAnim2, StarAnim3};
    for (size_t i = 0; i < std::size(stars); ++i) {
        if (i > 0) co_await engine::WaitForSeconds{kStarInterval};
        AudioManager::Play("StarSound");
        if (stars[i]) stars[i]->SetTrigger("DisplayStar");
    }
}

void GameOverDlg::OnGameOverOK() {
    if (isClosing()) return;  // one press closes; the callback runs once
    AudioManager::Play("Click");
    Close(OnGameOverClosed);
}

void GameOverDlg::OnPlayAgain() {
    if (isClosing() || !OnPlayAgainAction) return;
    AudioManager::Play("Click");
    Close(OnPlayAgainAction);
}

void GameOverDlg::OnReview() {
    if (isClosing() || !OnReviewAction) return;
    AudioManager::Play("Click");
    Close(OnReviewAction);
}

void GameOverDlg::OnRematch() {
    if (isClosing() || !OnRematchAction) return;
    AudioManager::Play("Click");
    // Nothing closes here, so the button can be pressed again until ShowRematch hides it.
    OnRematchAction();
}

void GameOverDlg::OnAcceptRematch() {
    if (isClosing() || !OnAcceptRematchAction) return;
    AudioManager::Play("Click");
    OnAcceptRematchAction();
}

nlohmann::json GameOverDlg::Inspect() const {
    // Stays JSON null until a result is set, so the output tells no result apart from a real one.
    nlohmann::json result = nullptr;
    if (win) result = {{"Winner", win->Winner}, {"Reason", win->Reason}};
    return {{"win", result},
            {"diamondCount", diamondCount},
            {"playAgainOffered", OnPlayAgainAction != nullptr},
            {"rematch", TxtRematch ? TxtRematch->text : std::string()}};
}

}  // namespace game
