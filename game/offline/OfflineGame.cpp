/*
 * Plays a match on this device, between two people or against the computer. A touch becomes a move
 * in moveGoat or moveTiger, which set turn to -1 and start a routine; the routine slides the
 * piece, updates the board and the undo queue, gives the turn to the other side and calls
 * onMoveFinished, which looks for the end of the game and books the computer's answer. The value
 * of turn is the shared gate: while it is -1, touches move nothing and the match is not stored.
 * Update runs the clock and keeps a settled match in the settings so that it can be continued
 * later.
 */
#include "game/offline/OfflineGame.h"
#include "game/match/ReviewLog.h"
#include "game/solver/PerfectPlayer.h"
#include "game/ui/GameOverDlg.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/platform/Platform.h"
#include "engine/runtime/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "game/backend/UserData.h"
#include "game/telemetry/Analytics.h"

namespace game {

namespace {

using engine::GameObject;
using namespace match_view;

constexpr int kBlank = Dormakel::BLANK;

}  // namespace

int64_t OfflineGame::UnixTimeNow() const {
    return runtime().UnixTimeNow();
}

void OfflineGame::OnLocalTurnStarted() {
    // Two people at one device are both in front of it.
    if (Dormakel::gameType != Dormakel::TWOPLAYERGAME) runtime().platform().RequestAttention();
}

int OfflineGame::LeftSide() const {
    return Dormakel::gameType == Dormakel::TIGERGAME ? Dormakel::TIGER : Dormakel::GOAT;
}

void OfflineGame::Start() {
    FollowPieceStatus();
    LoadThemes(runtime().settings(), runtime().resources());
    const std::optional<SavedMatch> stored = TakeStoredMatch();
    CreateComputer();
    lastTurn = turn;
    PlaceStartPosition();
    ShowPlayers();
    // Restoring comes after PlaceStartPosition and ShowPlayers because it writes over the fresh
    // board, counters and turn texts they set up; in the other order the reset would wipe out the
    // stored match.
    if (stored) RestoreMatch(*stored);
    // The computer opens when it plays the goats, or answers first moves.
    if (Dormakel::gameType == Dormakel::GOATGAME || Dormakel::gameType == Dormakel::TIGERGAME) {
        Invoke([this] { handleAIMove(); }, 1.0);
    }
    SlideInPanels();
    // A continued turn has already used part of its time.
    turnStartTime = UnixTimeNow() - static_cast<int64_t>(std::lround(maxTime - turnTimeRemaining));
    isTimerOn = true;
    Analytics::StartSceneEvent("OfflineGame");
}

std::optional<SavedMatch> OfflineGame::TakeStoredMatch() {
    engine::SettingsStore& settings = runtime().settings();
    const bool wanted = SavedMatch::continueStored;
    // The flag serves one start only. It is cleared even if loading fails, so a later start, such
    // as the one from PlayAgain, begins a new match.
    SavedMatch::continueStored = false;
    std::optional<SavedMatch> stored;
    if (wanted) stored = SavedMatch::Load(settings);
    if (stored && stored->gameType != Dormakel::gameType) {
        engine::Log::Warning("The stored offline match is of another game type; a new one starts");
        stored.reset();
    }
    // An older match is dropped at once when a new one begins. KeepMatch writes nothing until the
    // first goat has entered, and until then the menu would still offer the old match.
    if (!stored) SavedMatch::Discard(settings);
    return stored;
}

void OfflineGame::RestoreMatch(const SavedMatch& match) {
    board.spotsMap = match.spotsMap;
    board.goatsInHand = match.goatsInHand;
    board.goatsKilled = match.goatsKilled;
    board.lastBoardedGoat = match.lastBoardedGoat;
    // The map gives for each spot the index of the piece on it, or kBlank. It is already complete
    // here, so the loop only brings the pictures into line with it.
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        if (board.spotsMap[spot] != kBlank) SlideToSpot(board.spotsMap[spot], spot);
    }
    for (int goat : match.killed)
        SlideToKilled(goat);
    // This has to follow the copying of spotsMap, as the trapped tigers depend on where the pieces
    // stand.
    FindTrappedTigers();
    DisplayGoatsInHand(board.goatsInHand);
    DisplayGoatsKilled(board.goatsKilled);
    movesQueue.Clear();
    for (const UndoMoveItem& item : match.undo)
        movesQueue.Enqueue(item);
    MarkLastMove(match.lastFrom, match.lastTo);
    turn = match.turn;
    lastTurn = turn;
    ToggleTurnTexts(turn);
    maxTime = match.maxTime;
    // Start then sets the beginning of the turn back by the time already used: with maxTime 60 and
    // 45 seconds left, the turn counts as begun 15 seconds ago.
    turnTimeRemaining = match.turnTimeRemaining;
    // The next KeepMatch compares with the match just loaded, not with an empty one.
    kept_ = match;
    engine::Log::Info("The stored offline match continues");
}

// Stores the match if it is settled and differs from the copy stored last. It runs from Update, so
// the early returns also keep half-finished moves out of the settings.
void OfflineGame::KeepMatch() {
    if (isGameOver || undosPending_ > 0) return;
    // During a slide turn is -1 and the map does not yet show the move, so a match stored then
    // would lack it.
    if (turn != Dormakel::GOAT && turn != Dormakel::TIGER) return;
    // Nothing is lost before the first goat enters.
    if (board.lastBoardedGoat < Dormakel::TIGER_COUNT) return;
    // A computer piece on its way holds its target reserved: not a settled position yet.
    for (int entry : board.spotsMap) {
        if (entry == Dormakel::RESERVED_SPOT) return;
    }
    SavedMatch match;
    match.gameType = Dormakel::gameType;
    match.difficulty = Dormakel::difficulty;
    match.spotsMap = board.spotsMap;
    match.goatsInHand = board.goatsInHand;
    match.goatsKilled = board.goatsKilled;
    match.lastBoardedGoat = board.lastBoardedGoat;
    match.turn = turn;
    match.turnTimeRemaining = turnTimeRemaining;
    match.maxTime = maxTime;
    match.killed = KilledGoats();
    match.undo.assign(movesQueue.items().begin(), movesQueue.items().end());
    match.lastFrom = lastMoveFrom();
    match.lastTo = lastMoveTo();
    // kept_ is the copy last written or loaded; comparing with it spares the settings a write when
    // nothing has changed.
    if (kept_ == match) return;
    match.Save(runtime().settings());
    kept_ = std::move(match);
}

void OfflineGame::CreateComputer() {
    // MEDIUM searches 3 deep and HARD 4; any other level starts at 2, which the PERFECT branch
    // below raises to 4.
    MiniMaxDepth = Dormakel::difficulty == Dormakel::MEDIUM ? 3
                   : Dormakel::difficulty == Dormakel::HARD ? 4
                                                            : 2;
    // PERFECT plays from the solved game, and HARD's search where the value is not known.
    DormakelAI::Chooser perfect;
    if (Dormakel::difficulty == Dormakel::PERFECT) {
        MiniMaxDepth = 4;
        perfect = solver::PerfectMove;
    }
    dormakelAI = std::make_unique<DormakelAI>(MiniMaxDepth, std::move(perfect));
    // The handler holds a bare `this`, so dormakelAI must not outlive the screen; OnDestroy resets
    // it first.
    dormakelAI->OnMoveReady.Add([this](const Move& move) { HandleAIMoveReady(move); });
}

void OfflineGame::PlaceStartPosition() {
    // PlaceTigers reads the map, so the reset has to come before it.
    board.Reset();
    CopyPieces();
    PlaceTigers(board.spotsMap);
}

void OfflineGame::ShowPlayers() {
    const engine::SettingsStore& settings = runtime().settings();
    diamondCount = settings.GetInt("DiamondCount", 0);
    SetText(TxtDiamondCount, std::to_string(diamondCount));
    // "Me" stands for a player with no stored record. The name is shown only against the computer;
    // two players are called Player 1 and Player 2.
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
    // Any type other than the two one-player ones counts as two people at the device.
    const bool twoPlayers =
        Dormakel::gameType != Dormakel::GOATGAME && Dormakel::gameType != Dormakel::TIGERGAME;
    SetText(PlayerNameMe, twoPlayers ? "Player 1" : localName);
    SetText(PlayerNameOpp, twoPlayers ? "Player 2" : "Computer");
    // Two people on one device lay out as the goats' player does.
    const int localSide =
        Dormakel::gameType == Dormakel::TIGERGAME ? Dormakel::TIGER : Dormakel::GOAT;
    ShowSides(localSide);
    if (!twoPlayers) NameTurnsForOnePlayer(localSide);
    bothClocksLocal = twoPlayers;
    PutGoatsInHand();
}

void OfflineGame::OnDestroy() {
    // A search still running finishes on its own thread and reports to no one.
    dormakelAI.reset();
    OnDestroyScene.Invoke();
}

void OfflineGame::Update() {
    // The clock goes first, so KeepMatch sees the current time and skips a match that has just
    // ended by timeout.
    RunClock();
    UpdateUndoButton();
    UpdateHint();
    KeepMatch();
}

void OfflineGame::RunClock() {
    // Stopped for good behind the game-over dialog: a move that ended the game still hands the
    // turn over when its slide ends, and that must not start the next turn's clock.
    if (isGameOver || !TickClock(LeftSide())) return;
    isGameOver = true;
    // The side that let its time run out loses. Winner and reason are both worked out from turn,
    // which is why it becomes -1 only at the end.
    const int winner = turn == Dormakel::GOAT ? Dormakel::TIGER : Dormakel::GOAT;
    int reason = Dormakel::DIDNT_MOVE;
    // A side is compared directly with the game type here and in UpdateUndoButton, so GOATGAME and
    // TIGERGAME have to share their values with GOAT and TIGER. In a TIGERGAME, goats that run out
    // of time give OPPONENT_DIDNT_MOVE.
    if (Dormakel::gameType != Dormakel::TWOPLAYERGAME && turn != Dormakel::gameType) {
        reason = Dormakel::OPPONENT_DIDNT_MOVE;
    }
    win = Dormakel::Win(winner, reason);
    ShowGameOverDialog();
    turn = -1;
}

void OfflineGame::UpdateUndoButton() {
    // On the player's turn, the last two queued moves are the player's own and the computer's
    // reply. With a single one, as after the computer's opening goat, the button stays hidden.
    const bool shown = Dormakel::gameType != Dormakel::TWOPLAYERGAME && movesQueue.Count() >= 2 &&
                       turn == Dormakel::gameType && !goatPicked && !tigerPicked;
    if (PnlUndoMove && PnlUndoMove->activeSelf() != shown) PnlUndoMove->SetActive(shown);
}

// Passes a touch to the mover of the side whose turn it is. Against the computer only the player's
// own side is answered, and while a piece slides no branch matches, since turn is -1.
void OfflineGame::HandleTouchSpot() {
    if (isGameOver) return;
    const std::optional<int> spot = TouchedSpot(runtime());
    if (!spot) return;
    const int type = Dormakel::gameType;
    const auto goat = [this](int s) { moveGoat(s); };
    const auto tiger = [this](int s) { moveTiger(s); };
    if (type == Dormakel::TIGERGAME) {
        if (turn == Dormakel::TIGER) AnswerTouch(*spot, tiger);
    } else if (type == Dormakel::GOATGAME) {
        if (turn == Dormakel::GOAT) AnswerTouch(*spot, goat);
    } else if (turn == Dormakel::TIGER) {
        AnswerTouch(*spot, tiger);
    } else if (turn == Dormakel::GOAT) {
        AnswerTouch(*spot, goat);
    }
}

void OfflineGame::moveGoat(int spot) {
    const std::optional<Move> move = GoatMoveAt(spot);
    if (!move) return;
    // The turn is taken away before the routine starts, so a second touch during the slide cannot
    // begin another move. The routine gives it to the tigers at its end.
    turn = -1;
    // A start of -1 means the goat comes from the hand and not from a spot on the board.
    if (move->FromPositon == -1) {
        StartRoutine(PlacementSequence(spot));
    } else {
        StopGoatSelection();
        StartRoutine(GoatStepSequence(move->FromPositon, spot));
    }
}

void OfflineGame::moveTiger(int spot) {
    const std::optional<Move> move = TigerMoveAt(spot);
    if (!move) return;
    StopTigerSelection();
    turn = -1;
    // A killed position of -1 marks a plain step; any other value is the spot of the captured
    // goat.
    if (move->KilledPosition != -1) {
        StartRoutine(CaptureSequence(move->FromPositon, spot, move->KilledPosition));
    } else {
        StartRoutine(TigerStepSequence(move->FromPositon, spot));
    }
}

engine::Routine OfflineGame::PlacementSequence(int spot) {
    const int g = GetNextGoatInHand();
    board.lastBoardedGoat = g;
    SlideToSpot(g, spot);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    // The map takes the goat only once the slide is over, while lastBoardedGoat was set before the
    // wait.
    board.spotsMap[spot] = g;
    Shake(g);
    board.goatsInHand -= 1;
    DisplayGoatsInHand(board.goatsInHand);
    Trigger(GoatsInHandAnimator, "Change");
    Cue("GoatMove");
    // The entry describes the way back: from the spot to the hand. The two -1 values say that no
    // goat was captured.
    movesQueue.Enqueue(UndoMoveItem(g, spot, UndoMoveItem::TO_HAND, -1, -1));
    NoteMove(-1, spot);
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
    // The queue holds the reverse of the move, so a step from 5 to 6 is entered as going from 6 to
    // 5.
    movesQueue.Enqueue(UndoMoveItem(g, to, from, -1, -1));
    NoteMove(from, to);
    // This must be cleared before onMoveFinished, which returns at once while a piece is picked;
    // the game would then neither be checked for its end nor get the computer's answer. The tiger
    // routines clear tigerPicked for the same reason.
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
    NoteMove(from, to);
    Shake(g);
    SetGottiStatusAt(to, Gotti::ACTIVE);
    tigerPicked = false;
    turn = Dormakel::GOAT;
    ToggleTurnTexts(Dormakel::GOAT);
    onMoveFinished();
}

// Plays a capture in two slides, the tiger's landing and then the goat's removal. The turn stays
// at -1 through both, so nothing is stored while the tiger has landed and the captured goat is
// still on the map.
engine::Routine OfflineGame::CaptureSequence(int from, int to, int killed) {
    const int g = board.spotsMap[from];
    SlideToSpot(g, to);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[from] = kBlank;
    board.spotsMap[to] = g;
    Shake(g);
    Cue("TigerMove");
    // The goat's index is read while the map still holds it, because both the slide and the undo
    // entry need it after the spot is blanked.
    const int c = board.spotsMap[killed];
    SlideToKilled(c);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[killed] = kBlank;
    // For example, piece 0 jumping from 2 to 10 over piece 9 on spot 6 is entered as 0, 10, 2, 9,
    // 6: where the tiger is and goes back to, then which goat returns and where.
    movesQueue.Enqueue(UndoMoveItem(g, to, from, c, killed));
    NoteMove(from, to);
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
    // A finished game sets isGameOver through ShowGameOverDialog, so the test below stops the
    // computer from being called again.
    checkGameOver();
    if (isGameOver) return;
    if (Dormakel::gameMode == Dormakel::OFFLINE &&
        (Dormakel::gameType == Dormakel::GOATGAME || Dormakel::gameType == Dormakel::TIGERGAME)) {
        // Nothing here asks whose turn it is; the call is booked two seconds ahead after a move of
        // either side.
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

void OfflineGame::SetBoard(const std::string& boardCode) {
    SetBoardPicture(runtime().resources(), boardCode);
}

void OfflineGame::SetAvatar(const std::string& avatarcode) {
    SetAvatarPicture(runtime().resources(), avatarcode, 0);
}

// The timeout, the end found on the board and the surrender all come through here, and each sets
// win before the call.
void OfflineGame::ShowGameOverDialog() {
    OpenGameOverDialog(runtime(), diamondCount, /*playAgain=*/true);
    KeepForReview(runtime(), /*online=*/false, "");
    isTimerOn = false;
    // KeepMatch and RunClock both return on this flag; without it the next frame could write back
    // the match discarded below.
    isGameOver = true;
    // A finished match is not offered again.
    SavedMatch::Discard(runtime().settings());
}

void OfflineGame::ShowConfirmSurrender() {
    OpenConfirmSurrender(runtime(), [this] { OnConfirmSurrender(); });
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
    PostMenuScene(runtime());
}

void OfflineGame::PlayAgain() {
    // The same game type and level: the run-wide choices are still those of this match.
    engine::Runtime* rt = &runtime();
    // The posted call runs later, when this screen may be gone, so it holds the runtime and not
    // `this`.
    engine::MainThreadQueue::Post([rt] { rt->LoadScene("OfflineGameScene"); });
}

void OfflineGame::ShowSoundSettingDialog() {
    OpenSoundSettings(runtime());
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
    // The "win" key is there from the start as null and is filled once there is a result, whereas
    // "hint" is missing until a hint is shown.
    if (win) result["win"] = {{"Winner", win->Winner}, {"Reason", win->Reason}};
    // Only while one is shown.
    if (hint_.ToPosition >= 0) result["hint"] = {hint_.FromPositon, hint_.ToPosition};
    return result;
}

}  // namespace game
