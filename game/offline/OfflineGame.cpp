#include "game/offline/OfflineGame.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/scene/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "game/backend/UserData.h"
#include "game/telemetry/Analytics.h"
#include "game/ui/ConfirmDialog.h"
#include "game/ui/GameOverDlg.h"
#include "game/ui/SoundSettingsDlg.h"

namespace game {

namespace {

using engine::GameObject;
using namespace match_view;

constexpr int kBlank = Dormakel::BLANK;

}  // namespace

int64_t OfflineGame::UnixTimeNow() const {
    return runtime().UnixTimeNow();
}

int OfflineGame::LeftSide() const {
    return Dormakel::gameType == Dormakel::TIGERGAME ? Dormakel::TIGER : Dormakel::GOAT;
}

void OfflineGame::Start() {
    board.onGottiStatusSet = [this](int spotIndex, int pieceIndex, int status) {
        gottiList[pieceIndex].status = status;
        SetGottiSprite(spotIndex, status);
    };
    LoadThemes(runtime().settings(), runtime().resources());
    CreateComputer();
    lastTurn = turn;
    PlaceStartPosition();
    ShowPlayers();
    // The computer opens when it plays the goats, or answers first moves.
    if (Dormakel::gameType == Dormakel::GOATGAME || Dormakel::gameType == Dormakel::TIGERGAME) {
        Invoke([this] { handleAIMove(); }, 1.0);
    }
    SlideInPanels();
    turnStartTime = UnixTimeNow();
    isTimerOn = true;
    Analytics::StartSceneEvent("OfflineGame");
}

void OfflineGame::CreateComputer() {
    MiniMaxDepth = Dormakel::difficulty == Dormakel::MEDIUM ? 3
                   : Dormakel::difficulty == Dormakel::HARD ? 4
                                                            : 2;
    dormakelAI = std::make_unique<DormakelAI>(MiniMaxDepth);
    dormakelAI->OnMoveReady.Add([this](const Move& move) { HandleAIMoveReady(move); });
}

void OfflineGame::PlaceStartPosition() {
    board.Reset();
    for (int i = 0; i < Dormakel::PIECE_COUNT; ++i) {
        gottiList[i].type = board.pieces[i].type;
        gottiList[i].status = board.pieces[i].status;
    }
    PlaceTigers(board.spotsMap);
}

void OfflineGame::ShowPlayers() {
    const engine::SettingsStore& settings = runtime().settings();
    diamondCount = settings.GetInt("DiamondCount", 0);
    SetText(TxtDiamondCount, std::to_string(diamondCount));
    std::string localName = "Me";
    if (const std::optional<UserData> user = UserData::Load(settings)) {
        localName = user->username;
        SetAvatar(user->avatar_code);
        SetText(TxtPoints, user->score);
    } else {
        SetText(TxtPoints, "0");
    }
    ToggleTurnTexts(turn);
    DisplayGoatsInHand(board.goatsInHand);
    DisplayGoatsKilled(board.goatsKilled);
    const bool twoPlayers =
        Dormakel::gameType != Dormakel::GOATGAME && Dormakel::gameType != Dormakel::TIGERGAME;
    SetText(PlayerNameMe, twoPlayers ? "Player 1" : localName);
    SetText(PlayerNameOpp, twoPlayers ? "Player 2" : "Computer");
    // Two people on one device lay out as the goats' player does.
    ShowSides(Dormakel::gameType == Dormakel::TIGERGAME ? Dormakel::TIGER : Dormakel::GOAT);
    PutGoatsInHand();
}

void OfflineGame::OnDestroy() {
    // A search still running finishes on its own thread and reports to no one.
    dormakelAI.reset();
    OnDestroyScene.Invoke();
}

void OfflineGame::Update() {
    RunClock();
    UpdateUndoButton();
}

void OfflineGame::RunClock() {
    // Stopped for good behind the game-over dialog: a move that ended the game still hands the
    // turn over when its slide ends, and that must not start the next turn's clock.
    if (isGameOver) return;
    if (turn != lastTurn) {
        lastTurn = turn;
        turnStartTime = UnixTimeNow();
        isTimerOn = true;
    } else if (!isTimerOn) {
        return;
    }
    if (turnTimeRemaining > 0) {
        const float elapsed = static_cast<float>(UnixTimeNow() - turnStartTime);
        turnTimeRemaining = std::max(0.0f, maxTime - elapsed);
        ShowClock(turn == LeftSide(), turnTimeRemaining, maxTime);
        return;
    }
    HideClocks();
    if (!isGameOver) {
        isGameOver = true;
        const int winner = turn == Dormakel::GOAT ? Dormakel::TIGER : Dormakel::GOAT;
        int reason = Dormakel::DIDNT_MOVE;
        if (Dormakel::gameType != Dormakel::TWOPLAYERGAME && turn != Dormakel::gameType) {
            reason = Dormakel::OPPONENT_DIDNT_MOVE;
        }
        win = Dormakel::Win(winner, reason);
        ShowGameOverDialog();
    }
    turn = -1;
}

void OfflineGame::UpdateUndoButton() {
    const bool shown = Dormakel::gameType != Dormakel::TWOPLAYERGAME && movesQueue.Count() >= 2 &&
                       turn == Dormakel::gameType && !goatPicked && !tigerPicked;
    if (PnlUndoMove && PnlUndoMove->activeSelf() != shown) PnlUndoMove->SetActive(shown);
}

void OfflineGame::HandleTouchSpot() {
    if (isGameOver) return;
    GameObject* selected = runtime().selected();
    if (!selected) return;
    const std::optional<int> spot = MatchView::SpotFromName(selected->name());
    if (!spot) return;
    const int type = Dormakel::gameType;
    if (type == Dormakel::TIGERGAME) {
        if (turn == Dormakel::TIGER) moveTiger(*spot);
    } else if (type == Dormakel::GOATGAME) {
        if (turn == Dormakel::GOAT) moveGoat(*spot);
    } else if (turn == Dormakel::TIGER) {
        moveTiger(*spot);
    } else if (turn == Dormakel::GOAT) {
        moveGoat(*spot);
    }
}

void OfflineGame::moveGoat(int spot) {
    const int type = GetGottiTypeTypeAt(spot);
    if (type == kBlank) {
        if (goatPicked) {
            if (!isValidMove(pickedFrom, spot)) return;
            turn = -1;
            StopGoatSelection();
            StartRoutine(GoatStepSequence(pickedFrom, spot));
        } else if (board.goatsInHand > 0) {
            turn = -1;
            StartRoutine(PlacementSequence(spot));
        }
        return;
    }
    if (type == Dormakel::GOAT && board.goatsInHand == 0) Select(spot, goatPicked);
}

void OfflineGame::moveTiger(int spot) {
    const int type = GetGottiTypeTypeAt(spot);
    if (type == kBlank) {
        if (!tigerPicked) return;
        const TigerMove r = checkTigerMove(pickedFrom, spot);
        if (!r.isValidMove) return;
        StopTigerSelection();
        turn = -1;
        if (r.isValidKill) {
            StartRoutine(CaptureSequence(pickedFrom, spot, r.killedPosition));
        } else {
            StartRoutine(TigerStepSequence(pickedFrom, spot));
        }
        return;
    }
    if (type == Dormakel::TIGER && !isTigerTrappedAt(spot)) Select(spot, tigerPicked);
}

void OfflineGame::Select(int spot, bool& picked) {
    // A selection is never cancelled: it moves to another piece, the same one again is ignored.
    if (picked) {
        if (pickedFrom == spot) return;
        SetGottiStatusAt(pickedFrom, Gotti::ACTIVE);
    }
    SetGottiStatusAt(spot, Gotti::PICKED);
    pickedFrom = spot;
    picked = true;
}

engine::Routine OfflineGame::PlacementSequence(int spot) {
    const int g = GetNextGoatInHand();
    board.lastBoardedGoat = g;
    SlideToSpot(g, spot);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[spot] = g;
    Shake(g);
    board.goatsInHand -= 1;
    DisplayGoatsInHand(board.goatsInHand);
    Trigger(GoatsInHandAnimator, "Change");
    Cue("GoatMove");
    movesQueue.Enqueue(UndoMoveItem(g, spot, UndoMoveItem::TO_HAND, -1, -1));
    turn = Dormakel::TIGER;
    ToggleTurnTexts(Dormakel::TIGER);
    onMoveFinished();
}

engine::Routine OfflineGame::GoatStepSequence(int from, int to) {
    const int g = board.spotsMap[from];
    SlideToSpot(g, to);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[from] = kBlank;
    board.spotsMap[to] = g;
    Cue("GoatMove");
    movesQueue.Enqueue(UndoMoveItem(g, to, from, -1, -1));
    goatPicked = false;
    turn = Dormakel::TIGER;
    SetGottiStatusAt(to, Gotti::ACTIVE);
    Shake(g);
    ToggleTurnTexts(Dormakel::TIGER);
    onMoveFinished();
}

engine::Routine OfflineGame::TigerStepSequence(int from, int to) {
    const int g = board.spotsMap[from];
    SlideToSpot(g, to);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[from] = kBlank;
    board.spotsMap[to] = g;
    Cue("TigerMove");
    movesQueue.Enqueue(UndoMoveItem(g, to, from, -1, -1));
    Shake(g);
    SetGottiStatusAt(to, Gotti::ACTIVE);
    tigerPicked = false;
    turn = Dormakel::GOAT;
    ToggleTurnTexts(Dormakel::GOAT);
    onMoveFinished();
}

engine::Routine OfflineGame::CaptureSequence(int from, int to, int killed) {
    const int g = board.spotsMap[from];
    SlideToSpot(g, to);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[from] = kBlank;
    board.spotsMap[to] = g;
    Shake(g);
    Cue("TigerMove");
    const int c = board.spotsMap[killed];
    SlideToKilled(c);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[killed] = kBlank;
    movesQueue.Enqueue(UndoMoveItem(g, to, from, c, killed));
    Cue("GoatEaten");
    board.goatsKilled += 1;
    DisplayGoatsKilled(board.goatsKilled);
    Trigger(GoatsKilledAnimator, "Change");
    SetGottiStatusAt(to, Gotti::ACTIVE);
    tigerPicked = false;
    turn = Dormakel::GOAT;
    ToggleTurnTexts(Dormakel::GOAT);
    onMoveFinished();
}

void OfflineGame::onMoveFinished() {
    if (goatPicked || tigerPicked) return;
    checkGameOver();
    if (isGameOver) return;
    if (Dormakel::gameMode == Dormakel::OFFLINE &&
        (Dormakel::gameType == Dormakel::GOATGAME || Dormakel::gameType == Dormakel::TIGERGAME)) {
        Invoke([this] { handleAIMove(); }, 2.0);
    }
}

void OfflineGame::checkGameOver() {
    std::optional<Dormakel::Win> result = board.checkGameOver();
    // A move landing after a surrender or a timeout must not end the game (and pay) again.
    if (result && !isGameOver) {
        win = result;
        ShowGameOverDialog();
    }
}

void OfflineGame::SetGottiSprite(int spotIndex, int status) {
    if (Dormakel::IsSpot(spotIndex)) ShowGottiStatus(board.spotsMap[spotIndex], status);
}

void OfflineGame::SetBoard(const std::string& boardCode) {
    SetBoardPicture(runtime().resources(), boardCode);
}

void OfflineGame::SetAvatar(const std::string& avatarcode) {
    SetAvatarPicture(runtime().resources(), avatarcode, 0);
}

void OfflineGame::ShowGameOverDialog() {
    GameObject* dialog = runtime().resources().Instantiate(runtime(), "GameOverDlg", GameCanvas);
    if (dialog && win) {
        if (auto* dlg = dialog->GetComponent<GameOverDlg>()) {
            dlg->Init(GameCanvas, *win, diamondCount, [this] { OnFinishedGameOver(); });
        }
    }
    isTimerOn = false;
    isGameOver = true;
}

void OfflineGame::OnFinishedGameOver() {
    OnGameOverFinished.Invoke();
}

void OfflineGame::ShowConfirmSurrender() {
    Cue("Click");
    GameObject* dialog = runtime().resources().Instantiate(runtime(), "ConfirmDialog", GameCanvas);
    if (!dialog) return;
    if (auto* confirm = dialog->GetComponent<ConfirmDialog>()) {
        confirm->Init(GameCanvas, "Quit Game?", "Game is not Over. Do you want to quit?", "Quit",
                      [this] { OnConfirmSurrender(); });
    }
}

void OfflineGame::OnConfirmSurrender() {
    // The game may have ended while the question was open; it ends only once.
    if (isGameOver) return;
    win = Dormakel::gameType == Dormakel::GOATGAME ? Dormakel::Win(Dormakel::TIGER, Dormakel::QUIT)
                                                   : Dormakel::Win(Dormakel::GOAT, Dormakel::QUIT);
    ShowGameOverDialog();
}

void OfflineGame::QuitGame() {
    runtime().LoadScene("MenuScene");
    Cue("Click");
    Cue("LoserSound");
}

void OfflineGame::GoToMenuScene() {
    engine::Runtime* rt = &runtime();
    engine::MainThreadQueue::Post([rt] { rt->LoadScene("MenuScene"); });
}

void OfflineGame::ShowSoundSettingDialog() {
    Cue("Click");
    GameObject* dialog =
        runtime().resources().Instantiate(runtime(), "SoundSettingsDlg", GameCanvas);
    if (!dialog) return;
    if (auto* dlg = dialog->GetComponent<SoundSettingsDlg>()) dlg->Init(GameCanvas);
}

nlohmann::json OfflineGame::Inspect() const {
    nlohmann::json pieces = nlohmann::json::array();
    for (const Gotti& g : gottiList)
        pieces.push_back({{"type", g.type}, {"status", g.status}});
    nlohmann::json queue = nlohmann::json::array();
    for (const UndoMoveItem& item : movesQueue.items()) {
        queue.push_back({item.GottiIndex, item.FromPosition, item.ToPosition, item.KilledGottiIndex,
                         item.KilledToPosition});
    }
    nlohmann::json result = {
        {"spotsMap", board.spotsMap},
        {"turn", turn},
        {"goatsInHand", board.goatsInHand},
        {"goatsKilled", board.goatsKilled},
        {"lastBoardedGoat", board.lastBoardedGoat},
        {"goatPicked", goatPicked},
        {"tigerPicked", tigerPicked},
        {"pickedFrom", pickedFrom},
        {"isGameOver", isGameOver},
        {"win", nullptr},
        {"diamondCount", diamondCount},
        {"maxTime", maxTime},
        {"turnTimeRemaining", turnTimeRemaining},
        {"turnStartTime", turnStartTime},
        {"isTimerOn", isTimerOn},
        {"lastTurn", lastTurn},
        {"MiniMaxDepth", MiniMaxDepth},
        {"movesQueue", queue},
        {"turnBeforeUndo", turnBeforeUndo},
        {"gottiList", pieces},
        // The run-wide choices this match was started with.
        {"Dormakel",
         {{"gameType", Dormakel::gameType},
          {"gameMode", Dormakel::gameMode},
          {"difficulty", Dormakel::difficulty}}},
    };
    if (win) result["win"] = {{"Winner", win->Winner}, {"Reason", win->Reason}};
    return result;
}

}  // namespace game
