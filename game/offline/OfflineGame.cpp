#include "game/offline/OfflineGame.h"
#include "game/offline/OfflineGameDetail.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/Tween.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/backend/UserData.h"
#include "game/telemetry/Analytics.h"
#include "game/ui/AudioManager.h"
#include "game/ui/ConfirmDialog.h"
#include "game/ui/GameOverDlg.h"
#include "game/ui/SoundSettingsDlg.h"

namespace game {

namespace {

using engine::GameObject;

constexpr int kBlank = Dormakel::BLANK;
// The fifth capture ends the game, so the captured goats' area holds at most five.
constexpr int kMostCaptured = 5;
// Share of an area that a goat waiting on it may cover.
constexpr float kOffBoardFill = 0.88f;

void Cue(const char* name) {
    AudioManager::Play(name);
}

void SetText(GameObject* object, const std::string& text) {
    if (!object) return;
    if (auto* label = object->GetComponent<engine::Text>()) label->text = text;
}

void SetSprite(GameObject* object, const std::shared_ptr<const engine::Sprite>& sprite) {
    if (!object || !sprite) return;
    if (auto* image = object->GetComponent<engine::Image>()) image->sprite = sprite;
}

void Show(GameObject* object, bool shown) {
    if (object) object->SetActive(shown);
}

void Trigger(engine::Animator* animator, const char* trigger) {
    if (animator) animator->SetTrigger(trigger);
}

void SwapAnchoredPositions(GameObject* a, GameObject* b) {
    if (!a || !b) return;
    std::swap(a->rect.anchoredPosition, b->rect.anchoredPosition);
}

void SwapCanvasPositions(GameObject* a, GameObject* b) {
    if (!a || !b) return;
    const engine::Vec2 pa = a->WorldPosition(), pb = b->WorldPosition();
    a->SetWorldPosition(pb);
    b->SetWorldPosition(pa);
}

// A board point's number from its object name "spot<N>"; nothing for any other name, and
// nothing for a number that is not on the board.
std::optional<int> SpotFromName(const std::string& name) {
    constexpr std::string_view kPrefix = "spot";
    if (name.rfind(kPrefix, 0) != 0) return std::nullopt;
    int16_t number = 0;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    const auto [ptr, ec] = std::from_chars(first, last, number);
    if (ec != std::errc() || ptr != last || first == last) return std::nullopt;
    if (!Dormakel::IsSpot(number)) return std::nullopt;
    return number;
}

}  // namespace

int64_t OfflineGame::UnixTimeNow() const {
    return runtime().UnixTimeNow();
}

int OfflineGame::LeftSide() const {
    return Dormakel::gameType == Dormakel::TIGERGAME ? Dormakel::TIGER : Dormakel::GOAT;
}

void OfflineGame::Start() {
    engine::SettingsStore& settings = runtime().settings();
    engine::Resources& resources = runtime().resources();

    board.onGottiStatusSet = [this](int spotIndex, int pieceIndex, int status) {
        gottiList[pieceIndex].status = status;
        SetGottiSprite(spotIndex, status);
    };

    // 1. Theme pictures.
    SetBoard(settings.GetString("BoardBg", "board_bg_0"));
    const std::string tiger = settings.GetString("TigerBg", "tiger_img_0");
    const std::string goat = settings.GetString("GoatBg", "goat_img_0");
    if (auto s = resources.LoadSprite("themes/" + tiger)) TigerSprite = s;
    if (auto s = resources.LoadSprite("themes/" + tiger + "_trapped")) TigerSpriteTrapped = s;
    if (auto s = resources.LoadSprite("themes/" + goat)) GoatSprite = s;

    // 2. The computer's strength.
    MiniMaxDepth = Dormakel::difficulty == Dormakel::MEDIUM ? 3
                   : Dormakel::difficulty == Dormakel::HARD ? 4
                                                            : 2;
    dormakelAI = std::make_unique<DormakelAI>(MiniMaxDepth);
    dormakelAI->OnMoveReady.Add([this](const Move& move) { HandleAIMoveReady(move); });

    // 3-4. The tigers on the corners.
    lastTurn = turn;
    board.Reset();
    for (int i = 0; i < Dormakel::PIECE_COUNT; ++i) {
        gottiList[i].type = board.pieces[i].type;
        gottiList[i].status = board.pieces[i].status;
    }
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        const int piece = board.spotsMap[spot];
        if (piece < 0) continue;
        gottiList[piece].MoveToSpot(spots[spot]);
        SetSprite(gottiList[piece].transform, TigerSprite);
    }

    // 5-6. Wallet and player.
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

    // 7. Texts.
    ToggleTurnTexts(turn);
    DisplayGoatsInHand(board.goatsInHand);
    DisplayGoatsKilled(board.goatsKilled);
    SetText(PlayerNameMe, localName);
    SetText(PlayerNameOpp, "Computer");

    // 8. Sides and layout.
    const bool tigerGame = Dormakel::gameType == Dormakel::TIGERGAME;
    if (tigerGame) {
        SetText(PlayerTypeMe, "Playing Tigers");
        SetText(PlayerTypeOpp, "Playing Goats");
        SetSprite(PieceBack, TigerBackImg);
        SetSprite(PieceBackOpp, GoatBackImg);
    } else {
        if (Dormakel::gameType != Dormakel::GOATGAME) {
            SetText(PlayerNameMe, "Player 1");
            SetText(PlayerNameOpp, "Player 2");
        }
        SetText(PlayerTypeMe, "Playing Goats");
        SetText(PlayerTypeOpp, "Playing Tigers");
        SetSprite(PieceBack, GoatBackImg);
        SetSprite(PieceBackOpp, TigerBackImg);
        SwapAnchoredPositions(TxtGoatsKilled, TxtGoatsInHand);
        SwapAnchoredPositions(GoatsRemainingLabel, GoatsKilledLabel);
        SwapAnchoredPositions(TxtTurnGoat, TxtTurnTiger);
        SwapCanvasPositions(KIlledBg, RemainingBg);
    }
    if (RemainingBg) {
        const float scale = OffBoardScale(RemainingBg);
        for (int i = Dormakel::TIGER_COUNT; i < Dormakel::PIECE_COUNT; ++i) {
            GameObject* view = gottiList[i].transform;
            if (!view) continue;
            view->SetWorldPosition(RemainingBg->WorldPosition());
            view->rect.localScale = {scale, scale};
            SetSprite(view, GoatSprite);
        }
    }

    // 9. The computer opens when it plays the goats, or answers first moves.
    if (Dormakel::gameType == Dormakel::GOATGAME || tigerGame) {
        Invoke([this] { handleAIMove(); }, 1.0);
    }

    // 10. Panels slide in.
    const std::pair<GameObject*, GameObject*> slides[] = {
        {PnlTop, PnlTopDesc}, {PnlMe, PnlMeDesc}, {PnlOpponent, PnlOpponentDesc}};
    for (const auto& [panel, target] : slides) {
        if (panel && target) {
            engine::Tween::Move(*panel, target->WorldPosition(), 0.5)
                .SetEase(engine::Ease::OutSine);
        }
    }

    // 11. The clock runs.
    turnStartTime = UnixTimeNow();
    isTimerOn = true;
    Analytics::StartSceneEvent("OfflineGame");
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
        ShowTimer(turn == LeftSide());
        return;
    }
    Show(ImgTimerCircleMe, false);
    Show(ImgTimerCircleOpp, false);
    Show(TxtTimerMe, false);
    Show(TxtTimerOpponent, false);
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

void OfflineGame::ShowTimer(bool left) {
    GameObject* circle = left ? ImgTimerCircleMe : ImgTimerCircleOpp;
    GameObject* text = left ? TxtTimerMe : TxtTimerOpponent;
    if (circle) {
        if (auto* image = circle->GetComponent<engine::Image>()) {
            image->SetFillAmount(maxTime > 0 ? turnTimeRemaining / maxTime : 0.0f);
        }
    }
    SetText(text, std::to_string(static_cast<int>(turnTimeRemaining)));
    Show(circle, true);
    Show(text, true);
    Show(left ? ImgTimerCircleOpp : ImgTimerCircleMe, false);
    Show(left ? TxtTimerOpponent : TxtTimerMe, false);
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
    const std::optional<int> spot = SpotFromName(selected->name());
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
    gottiList[g].MoveToSpot(spots[spot]);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[spot] = g;
    gottiList[g].AnimateShake();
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
    gottiList[g].MoveToSpot(spots[to]);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[from] = kBlank;
    board.spotsMap[to] = g;
    Cue("GoatMove");
    movesQueue.Enqueue(UndoMoveItem(g, to, from, -1, -1));
    goatPicked = false;
    turn = Dormakel::TIGER;
    SetGottiStatusAt(to, Gotti::ACTIVE);
    gottiList[g].AnimateShake();
    ToggleTurnTexts(Dormakel::TIGER);
    onMoveFinished();
}

engine::Routine OfflineGame::TigerStepSequence(int from, int to) {
    const int g = board.spotsMap[from];
    gottiList[g].MoveToSpot(spots[to]);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[from] = kBlank;
    board.spotsMap[to] = g;
    Cue("TigerMove");
    movesQueue.Enqueue(UndoMoveItem(g, to, from, -1, -1));
    gottiList[g].AnimateShake();
    SetGottiStatusAt(to, Gotti::ACTIVE);
    tigerPicked = false;
    turn = Dormakel::GOAT;
    ToggleTurnTexts(Dormakel::GOAT);
    onMoveFinished();
}

engine::Routine OfflineGame::CaptureSequence(int from, int to, int killed) {
    const int g = board.spotsMap[from];
    gottiList[g].MoveToSpot(spots[to]);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[from] = kBlank;
    board.spotsMap[to] = g;
    gottiList[g].AnimateShake();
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

float OfflineGame::OffBoardScale(const GameObject* area) const {
    const GameObject* goat = gottiList[Dormakel::TIGER_COUNT].transform;
    if (!area || !goat) return 1.0f;
    const engine::Vec2 a = area->Size(), g = goat->Size();
    if (g.x <= 0.0f || g.y <= 0.0f) return 1.0f;
    return std::min({1.0f, kOffBoardFill * a.x / g.x, kOffBoardFill * a.y / g.y});
}

void OfflineGame::SlideToHand(int piece) {
    if (!RemainingBg || piece < 0 || piece >= Dormakel::PIECE_COUNT) return;
    gottiList[piece].MoveTo(RemainingBg->WorldPosition(), OffBoardScale(RemainingBg));
}

void OfflineGame::SlideToKilled(int piece) {
    if (piece < 0 || piece >= Dormakel::PIECE_COUNT) return;
    killedGoats_.push_back(piece);
    // The newest lies on top.
    if (GameObject* view = gottiList[piece].transform) view->SetAsLastSibling();
    LayOutKilled();
}

void OfflineGame::ReleaseKilled(int piece) {
    std::erase(killedGoats_, piece);
    LayOutKilled();
}

void OfflineGame::LayOutKilled() {
    const GameObject* goat = gottiList[Dormakel::TIGER_COUNT].transform;
    if (!KIlledBg || !goat) return;
    const float scale = OffBoardScale(KIlledBg);
    const float width = goat->Size().x * scale;
    // As far apart as the area allows for the most it can hold, with the same margin at the ends
    // as above and below, and never further apart than side by side.
    const engine::Vec2 area = KIlledBg->Size();
    const float room = area.x - std::max(0.0f, area.y - goat->Size().y * scale);
    const float step = std::clamp((room - width) / (kMostCaptured - 1), 0.0f, width);
    const float first = -step * static_cast<float>(killedGoats_.size() - 1) / 2.0f;
    for (size_t i = 0; i < killedGoats_.size(); ++i) {
        const float x = first + step * static_cast<float>(i);
        gottiList[killedGoats_[i]].MoveTo(KIlledBg->WorldPosition() + engine::Vec2{x, 0.0f}, scale);
    }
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
    const int piece = board.spotsMap[spotIndex];
    if (piece < 0 || piece >= Dormakel::PIECE_COUNT) return;
    Gotti& g = gottiList[piece];
    if (g.type == Dormakel::GOAT) {
        if (status == Gotti::PICKED) {
            if (SelectionGoat && g.transform) {
                SelectionGoat->SetActive(true);
                SelectionGoat->SetWorldPosition(g.transform->WorldPosition());
                Trigger(SelectionGoat->GetComponent<engine::Animator>(), "Rotate");
            }
        } else if (status == Gotti::ACTIVE) {
            SetSprite(g.transform, GoatSprite);
        }
        return;
    }
    if (status == Gotti::TRAPPED) {
        SetSprite(g.transform, TigerSpriteTrapped);
    } else if (status == Gotti::PICKED) {
        if (SelectionTiger && g.transform) {
            SelectionTiger->SetActive(true);
            SelectionTiger->SetWorldPosition(g.transform->WorldPosition());
            Trigger(SelectionTiger->GetComponent<engine::Animator>(), "Rotate");
        }
    } else if (status == Gotti::ACTIVE) {
        SetSprite(g.transform, TigerSprite);
    }
}

void OfflineGame::StopGoatSelection() {
    if (!SelectionGoat) return;
    SelectionGoat->SetActive(false);
    Trigger(SelectionGoat->GetComponent<engine::Animator>(), "Stop");
}

void OfflineGame::StopTigerSelection() {
    if (!SelectionTiger) return;
    SelectionTiger->SetActive(false);
    Trigger(SelectionTiger->GetComponent<engine::Animator>(), "Stop");
}

void OfflineGame::ToggleTurnTexts(int side) {
    if (side == Dormakel::GOAT) {
        Show(TxtTurnTiger, false);
        Show(TxtTurnGoat, true);
        Trigger(GoatTurnAnimator, "Change");
    } else if (side == Dormakel::TIGER) {
        Show(TxtTurnTiger, true);
        Show(TxtTurnGoat, false);
        Trigger(TigerTurnAnimator, "Change");
    }
}

void OfflineGame::DisplayGoatsInHand(int n) {
    SetText(TxtGoatsInHand, std::to_string(n));
}

void OfflineGame::DisplayGoatsKilled(int n) {
    SetText(TxtGoatsKilled, std::to_string(n));
}

void OfflineGame::SetBoard(const std::string& boardCode) {
    if (!BoardImg) return;
    if (auto sprite = runtime().resources().LoadSprite("themes/" + boardCode)) {
        SetSprite(BoardImg, sprite);
    }
}

void OfflineGame::SetAvatar(const std::string& avatarcode) {
    if (!PlayerImgMe) return;
    if (auto sprite = runtime().resources().LoadSprite("avatar/" + avatarcode)) {
        SetSprite(PlayerImgMe, sprite);
    }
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
