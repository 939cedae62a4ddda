/*
 * Runs the online match screen: connecting, starting, playing own and relayed moves, timing turns
 * and reporting the end. Two positions are kept. `position_` with `sideToMove_` takes each move at
 * once and judges relayed ones; `board` with `turn` follows the pictures and changes as slides
 * land. `turn` is -1 while the player's own piece slides, which shuts out touches. Endings by
 * move, clock or surrender set `win` and go through ShowGameOverDialog, which acts once. Events
 * leave through the run's MatchOutbox, which outlives the screen.
 */
#include "game/online/OnlineGame.h"

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/platform/Platform.h"
#include "engine/runtime/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "game/backend/DormakelAPI.h"
#include "game/config/Config.h"
#include "game/online/MatchMessages.h"
#include "game/online/MatchOutbox.h"
#include "game/telemetry/Analytics.h"
#include "game/ui/ConfirmDialog.h"

namespace game {

namespace {

using engine::GameObject;
using namespace match_view;
namespace msg = match_messages;

constexpr int kBlank = Dormakel::BLANK;

// Callers also pass Dormakel::gameType, so this relies on a side's game type having the same value
// as the side. Anything but GOAT, -1 included, gives GOAT, so a cleared `turn` must not be passed.
int OtherSide(int side) {
    return side == Dormakel::GOAT ? Dormakel::TIGER : Dormakel::GOAT;
}

}  // namespace

int64_t OnlineGame::UnixTimeNow() const {
    return runtime().UnixTimeNow();
}

// Has three ways out: without a stored user it stops before connecting, with a session to return
// to it goes back into that match, and otherwise it shows the panel of the chosen game mode.
void OnlineGame::Start() {
    // The outbox counts for the whole run, so its count at the start is kept and Inspect subtracts
    // it to show this screen's events alone.
    sentBefore_ = MatchOutbox::Of(runtime()).sent();
    FollowPieceStatus();
    CopyPieces();
    LoadThemes(runtime().settings(), runtime().resources());
    // The clock stays off until the match starts.
    lastTurn = turn;

    const std::optional<UserData> user = UserData::Load(runtime().settings());
    if (!user) {
        engine::Log::Info("Not Logged In");
        Show(PanelAutomatch, false);
        Show(PanelPrivateGame, false);
        Show(PanelNoConnection, true);
        Analytics::StartSceneEvent("OnlineGame");
        return;
    }
    savedUserData = *user;
    const DormakelAPI api = DormakelAPI::Current();
    // Built once from the user just loaded and put into the events sent later, so it has to follow
    // the assignment of `savedUserData`.
    auth_str = protocol::MakeAuth(savedUserData.user_id, api.API_KEY, api.TOKEN_PREFIX,
                                  savedUserData.api_access_token);
    SetText(TxtPoints, savedUserData.score);

    std::string returning;
    // The swap leaves `returnSession` empty, so the session is taken up once and the next opening
    // of the screen does not return to it again.
    std::swap(returning, returnSession);
    if (!returning.empty()) {
        game_session = returning;
        // Counts the request as sent, or Update would ask for a new opponent as soon as the client
        // connects.
        isAutoMatchRequestSent = true;
        awaitingState_ = true;
    }
    ConnectMQTT();

    Show(PanelNoConnection, false);
    if (awaitingState_) {
        Show(PanelAutomatch, false);
        Show(PanelPrivateGame, false);
        StartRoutine(ReturnToMatch());
        Analytics::StartSceneEvent("OnlineGame");
        return;
    }
    const bool automatch = Dormakel::gameMode == Dormakel::ONLINE_AUTOMATCH;
    if (automatch &&
        (Dormakel::gameType == Dormakel::GOATGAME || Dormakel::gameType == Dormakel::TIGERGAME)) {
        // Kept apart from `gameType`, because ShowMatchPlayers compares the two to see whether the
        // wish was granted; 0 means no wish.
        wishedSide_ = Dormakel::gameType;
    }
    Show(PanelAutomatch, automatch);
    Show(PanelPrivateGame, !automatch);
    Analytics::StartSceneEvent("OnlineGame");
}

// The sends and the quiet turn are watched even without a client. The turn clock needs a client or
// a reconnection under way, so a dropped connection does not stop it.
void OnlineGame::Update() {
    WatchSends();
    WatchQuietTurn();
    if (!client && !reconnecting_) return;
    if (client && !isAutoMatchRequestSent && client->IsConnected()) {
        if (Dormakel::gameMode == Dormakel::ONLINE_AUTOMATCH) StartRoutine(SendAutoMatchRequest());
        // Set for a private game too, where nothing is sent, so that the block is not entered
        // again on the next frame.
        isAutoMatchRequestSent = true;
    }
    RunTurnTimer();
}

// When the time is up, the side on turn loses: with goats on turn the winner is TIGER, and the
// reason tells whether the player or the opponent failed to move. While `turn` is -1 nobody can
// lose on time.
void OnlineGame::RunTurnTimer() {
    if (!TickClock(Dormakel::gameType)) return;
    if (turn == -1 || isGameOver) return;
    const int reason =
        turn == Dormakel::gameType ? Dormakel::DIDNT_MOVE : Dormakel::OPPONENT_DIDNT_MOVE;
    // The winner has to be worked out before `turn` is cleared on the next line.
    win = Dormakel::Win(OtherSide(turn), reason);
    turn = -1;
    ShowGameOverDialog();
}

// Sets up a new match once; a second call returns early because ShowMatchPlayers has set
// `matchStarted_`.
void OnlineGame::InitGame() {
    if (matchStarted_) return;
    ShowMatchPlayers();

    board.Reset();
    PlaceTigers(board.spotsMap);
    // Copied after the tigers are placed, so that both positions start out equal.
    position_ = board;
    // The copy brings the board's status callback along. It is cleared so that moves played on
    // `position_`, ahead of the slides, report no piece status.
    position_.onGottiStatusSet = nullptr;
    sideToMove_ = Dormakel::GOAT;
    PutGoatsInHand();

    ToggleTurnTexts(turn);
    DisplayGoatsInHand(board.goatsInHand);
    DisplayGoatsKilled(board.goatsKilled);
    turnStartTime = UnixTimeNow();
    isTimerOn = true;
}

// Besides filling the panels this sets `matchStarted_`, which opens touches, surrender and the
// question on closing, and turns a later InitGame into nothing.
void OnlineGame::ShowMatchPlayers() {
    matchStarted_ = true;
    Show(PanelAutomatch, false);
    Show(PanelPrivateGame, false);

    SetText(PlayerNameMe, savedUserData.username);
    SetText(PlayerNameOpp, opponentName);
    SetAvatar(opponentImage, 1);
    SetAvatar(savedUserData.avatar_code, 0);

    const bool goats = Dormakel::gameType == Dormakel::GOATGAME;
    SetText(TextTurnOnPopup, goats ? "You play Goats" : "You play Tigers");
    // Only two equal wishes leave one ungranted: the player who waited first keeps it.
    const bool notWished = wishedSide_ != 0 && wishedSide_ != Dormakel::gameType;
    // Whoever plays goats against their wish had wished for tigers, so the text names the side
    // opposite to the one played.
    SetText(TxtSideNotWished,
            goats ? "Your opponent also chose Tigers." : "Your opponent also chose Goats.");
    Show(TxtSideNotWished, notWished);
    ShowSides(goats ? Dormakel::GOAT : Dormakel::TIGER);
    NameTurnsForOnePlayer(goats ? Dormakel::GOAT : Dormakel::TIGER);
    Trigger(PopupPanelAnimator, "ShowPopup");
    Show(PnlTop, true);
    SlideInPanels();
}

void OnlineGame::OnLocalTurnStarted() {
    runtime().platform().RequestAttention();
}

// Only the player's own side on its own turn gets through. During the player's slide `turn` is -1
// and matches neither branch, so a second touch cannot start another move.
void OnlineGame::HandleTouchSpot() {
    if (isGameOver || !matchStarted_) return;
    const std::optional<int> spot = TouchedSpot(runtime());
    if (!spot) return;
    if (Dormakel::gameType == Dormakel::TIGERGAME && turn == Dormakel::TIGER) {
        AnswerTouch(*spot, [this](int s) { moveTiger(s); });
    } else if (Dormakel::gameType == Dormakel::GOATGAME && turn == Dormakel::GOAT) {
        AnswerTouch(*spot, [this](int s) { moveGoat(s); });
    }
}

void OnlineGame::moveGoat(int spotIndex) {
    const std::optional<Move> move = GoatMoveAt(spotIndex);
    if (!move) return;
    // Closes the board to touches until the slide routine hands the turn to the tigers.
    turn = -1;
    if (move->FromPositon == -1) {
        Decide(*move, Dormakel::TIGER);
        StartRoutine(SlideGoatToBoard(spotIndex));
    } else {
        StopGoatSelection();
        Decide(*move, Dormakel::TIGER);
        StartRoutine(SlideGoatMoving(move->FromPositon, spotIndex));
    }
}

void OnlineGame::moveTiger(int spotIndex) {
    const std::optional<Move> move = TigerMoveAt(spotIndex);
    if (!move) return;
    // Taken before the slide changes `board`, so the message carries the position before the move.
    // The goat routines take theirs before their wait for the same effect.
    const std::string spotMap = PrepareSpotMapStr();
    StopTigerSelection();
    turn = -1;
    Decide(*move, Dormakel::GOAT);
    if (move->KilledPosition != -1) {
        StartRoutine(SlideTigerJump(move->FromPositon, spotIndex, move->KilledPosition));
    } else {
        StartRoutine(SlideTigerNoJump(move->FromPositon, spotIndex));
    }
    // A tiger move is sent at once, while goat moves are sent by their slide routines after
    // landing. Either way it goes ahead of the check for the end of the game.
    SendMoveToOpponent(move->Encode(), spotMap);
}

// Plays the player's own move on `position_` before its slide has ended, so that a quick reply is
// judged against a position that already holds it. `nextSide` is the opponent; the mover is
// derived from it.
void OnlineGame::Decide(const Move& move, int nextSide) {
    const MoveVerdict verdict = position_.Apply(OtherSide(nextSide), move);
    if (verdict != MoveVerdict::Applied) {
        // The touch handling allows only legal moves; a refusal here is a fault of ours.
        engine::Log::Error("move " + move.Encode() +
                           " not played on the match's position: " + Describe(verdict));
    }
    sideToMove_ = nextSide;
}

// Each slide routine raises `slidesRunning_` at its start and lowers it at its end. A routine that
// left without lowering it would block the opponent's moves for good.
engine::WaitUntil OnlineGame::SlidesDone() {
    return engine::WaitUntil{[this] { return slidesRunning_ == 0; }};
}

// The goat is chosen and noted in `lastBoardedGoat` before the wait, but its spot and the hand
// count change only when it lands.
engine::Routine OnlineGame::SlideGoatToBoard(int spotIndex) {
    ++slidesRunning_;
    const std::string spotMap = PrepareSpotMapStr();
    const int g = GetNextGoatInHand();
    board.lastBoardedGoat = g;
    SlideToSpot(g, spotIndex);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    Cue("GoatMove");
    board.spotsMap[spotIndex] = g;
    Shake(g);
    board.goatsInHand -= 1;
    DisplayGoatsInHand(board.goatsInHand);
    Trigger(GoatsInHandAnimator, "Change");
    NoteMove(-1, spotIndex);
    turn = Dormakel::TIGER;
    ToggleTurnTexts(Dormakel::TIGER);
    --slidesRunning_;
    // Must come before checkGameOver, or the report of the result could be queued ahead of the
    // move that ended the match.
    SendMoveToOpponent(Move(-1, spotIndex, -1).Encode(), spotMap);
    checkGameOver();
}

engine::Routine OnlineGame::SlideGoatMoving(int pickedFrom_, int spotIndex) {
    ++slidesRunning_;
    const std::string spotMap = PrepareSpotMapStr();
    // The piece is read before the wait, while its start spot still holds it; that spot is blanked
    // on landing.
    const int p = board.spotsMap[pickedFrom_];
    SlideToSpot(p, spotIndex);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[pickedFrom_] = kBlank;
    goatPicked = false;
    board.spotsMap[spotIndex] = p;
    Cue("GoatMove");
    SendMoveToOpponent(Move(pickedFrom_, spotIndex, -1).Encode(), spotMap);
    NoteMove(pickedFrom_, spotIndex);
    // Takes a spot and not a piece, so it follows the entry of `p` at its new spot.
    SetGottiStatusAt(spotIndex, Gotti::ACTIVE);
    turn = Dormakel::TIGER;
    ToggleTurnTexts(Dormakel::TIGER);
    Shake(p);
    --slidesRunning_;
    checkGameOver();
}

// Sends nothing itself, as moveTiger already does.
engine::Routine OnlineGame::SlideTigerNoJump(int pickedFrom_, int spotIndex) {
    ++slidesRunning_;
    const int p = board.spotsMap[pickedFrom_];
    SlideToSpot(p, spotIndex);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[pickedFrom_] = kBlank;
    board.spotsMap[spotIndex] = p;
    Cue("TigerMove");
    Shake(p);
    NoteMove(pickedFrom_, spotIndex);
    turn = Dormakel::GOAT;
    ToggleTurnTexts(Dormakel::GOAT);
    tigerPicked = false;
    SetGottiStatusAt(spotIndex, Gotti::ACTIVE);
    --slidesRunning_;
    checkGameOver();
}

// Runs two slides in turn, the tiger's and then the captured goat's. `slidesRunning_` stays raised
// across both waits, so a relayed reply does not start before the goat has left the board.
engine::Routine OnlineGame::SlideTigerJump(int pickedFrom_, int spotIndex, int killedPosition) {
    ++slidesRunning_;
    const int p = board.spotsMap[pickedFrom_];
    SlideToSpot(p, spotIndex);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    Cue("TigerMove");
    board.spotsMap[pickedFrom_] = kBlank;
    board.spotsMap[spotIndex] = p;
    Shake(p);
    // The goat is looked up through its spot, so that spot may be blanked only afterwards.
    SlideToKilled(board.spotsMap[killedPosition]);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[killedPosition] = kBlank;
    Cue("GoatEaten");
    board.goatsKilled += 1;
    DisplayGoatsKilled(board.goatsKilled);
    Trigger(GoatsKilledAnimator, "Change");
    NoteMove(pickedFrom_, spotIndex);
    SetGottiStatusAt(spotIndex, Gotti::ACTIVE);
    tigerPicked = false;
    turn = Dormakel::GOAT;
    ToggleTurnTexts(Dormakel::GOAT);
    --slidesRunning_;
    checkGameOver();
}

// Drops a move that is out of turn or against the rules before anything on screen changes. If the
// player has goats and the same tiger move arrives twice, the first sets `sideToMove_` to goats
// and the second fails the turn test.
void OnlineGame::PlayRelayedMove(const Move& move) {
    const int side = OtherSide(Dormakel::gameType);
    if (sideToMove_ != side) {
        engine::Log::Warning("relayed move " + move.Encode() + " dropped: not the opponent's turn");
        return;
    }
    const MoveVerdict verdict = position_.Apply(side, move);
    if (verdict != MoveVerdict::Applied) {
        engine::Log::Warning("relayed move " + move.Encode() + " dropped: " + Describe(verdict));
        return;
    }
    // Changed at once and not when the slide lands, so that a repeat arriving during the slide is
    // already refused.
    sideToMove_ = Dormakel::gameType;
    if (side == Dormakel::TIGER) {
        StartRoutine(SlideTigerOpponent(move));
    } else {
        StartRoutine(SlideGoatOpponent(move));
    }
}

// `move` is taken by value because the coroutine goes on after PlayRelayedMove has returned, when
// a reference could be dangling.
engine::Routine OnlineGame::SlideTigerOpponent(Move move) {
    // The reply can arrive while the player's own piece still slides. Without the wait, the lookup
    // below would read a `board` that lacks that move.
    if (slidesRunning_ > 0) co_await SlidesDone();
    ++slidesRunning_;
    const int p = board.spotsMap[move.FromPositon];
    SlideToSpot(p, move.ToPosition);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    LandPiece(p, move.FromPositon, move.ToPosition);
    Cue("TigerMove");
    if (move.KilledPosition != -1) {
        SlideToKilled(board.spotsMap[move.KilledPosition]);
        co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
        board.spotsMap[move.KilledPosition] = kBlank;
        Cue("GoatEaten");
        board.goatsKilled += 1;
        Trigger(GoatsKilledAnimator, "Change");
    }
    NoteMove(move.FromPositon, move.ToPosition);
    // The turn passes to the player only after the capture is finished; until then touches are
    // ignored.
    turn = Dormakel::GOAT;
    ToggleTurnTexts(Dormakel::GOAT);
    DisplayGoatsKilled(board.goatsKilled);
    --slidesRunning_;
    checkGameOver();
}

engine::Routine OnlineGame::SlideGoatOpponent(Move move) {
    if (slidesRunning_ > 0) co_await SlidesDone();
    ++slidesRunning_;
    // A start of -1 means the goat comes from the hand. It is no index into spotsMap, so such a
    // move needs a piece from GetNextGoatInHand, while others find theirs at the start spot.
    const bool placement = move.FromPositon == -1;
    int g = 0;
    if (placement) {
        g = GetNextGoatInHand();
        board.lastBoardedGoat = g;
    } else {
        g = board.spotsMap[move.FromPositon];
    }
    SlideToSpot(g, move.ToPosition);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    if (placement) {
        board.spotsMap[move.ToPosition] = g;
        board.goatsInHand -= 1;
        Trigger(GoatsInHandAnimator, "Change");
    } else {
        board.spotsMap[move.FromPositon] = kBlank;
        board.spotsMap[move.ToPosition] = g;
        Shake(g);
    }
    Cue("GoatMove");
    NoteMove(move.FromPositon, move.ToPosition);
    turn = Dormakel::TIGER;
    ToggleTurnTexts(Dormakel::TIGER);
    DisplayGoatsInHand(board.goatsInHand);
    DisplayGoatsKilled(board.goatsKilled);
    --slidesRunning_;
    checkGameOver();
}

// Asks `board` and not `position_`, so the end shows only after the last piece has landed. A
// result already declared, such as a surrender during the slide, is not overwritten.
void OnlineGame::checkGameOver() {
    const std::optional<Dormakel::Win> result = board.checkGameOver();
    if (result && !isGameOver) {
        win = result;
        ShowGameOverDialog();
    }
}

// Callers set `win` first; without it nothing happens.
void OnlineGame::ShowGameOverDialog() {
    // One result per match: one report, one dialog.
    if (isGameOver || !win) return;
    // Set before the event and the dialog, so that a further call returns at the top.
    isGameOver = true;
    Show(PnlOpponentPresence, false);
    isTimerOn = false;
    // The second field is true when the player won, found by comparing the winning side with the
    // game type.
    SendEvent(protocol::GameOverEvent{auth_str, win->Winner == Dormakel::gameType, win->Reason,
                                      opponentId, game_session});
    OpenGameOverDialog(runtime(), 0);
    KeepForReview(runtime(), /*online=*/true, opponentName);
    OfferRematchOnDialog();
}

void OnlineGame::ShowConfirmSurrender() {
    OpenConfirmSurrender(runtime(), [this] { OnConfirmSurrender(); });
}

void OnlineGame::OnConfirmSurrender() {
    // Nothing to give up before the match starts or after it has ended (the question may have
    // stayed open across the end).
    if (!matchStarted_ || isGameOver) return;
    // The opponent wins: a goat player who gives up makes TIGER the winner, with QUIT as the
    // reason.
    win = Dormakel::Win(OtherSide(Dormakel::gameType), Dormakel::QUIT);
    // Sent before ShowGameOverDialog sends the result, so the outbox delivers the surrender first.
    SendEvent(protocol::SurrenderEvent{auth_str, opponentId, game_session});
    ShowGameOverDialog();
}

// Returns true when the screen takes over the closing and false when it may go on at once. A
// running match asks first, a player still waiting withdraws the session, and an open rematch
// question is answered; the last two then quit when the outbox is empty or after five seconds.
bool OnlineGame::OnCloseRequested() {
    constexpr float kLastSendSeconds = 5.0f;
    // Already on the way out: another request does not cut short the wait for the outbox.
    if (closing_) return true;
    MatchOutbox& outbox = MatchOutbox::Of(runtime());
    if (matchStarted_ && !isGameOver) {
        // Asked again while a question is open: the player insists, and the will tells the
        // opponent.
        if (runtime().FindComponent<ConfirmDialog>()) return false;
        Cue("Click");
        ConfirmDialog::Open(runtime(), GameCanvas, "Quit Game?",
                            "Quit the match? It counts as a loss.", "Quit", [this, &outbox] {
                                if (closing_) return;
                                closing_ = true;
                                // Does nothing if the match ended while the question was open; the
                                // run still quits after the pending events.
                                OnConfirmSurrender();
                                outbox.QuitWhenSent(kLastSendSeconds);
                            });
        return true;
    }
    if (!matchStarted_ && !game_session.empty()) {
        closing_ = true;
        SendEvent(protocol::EndWaitingEvent{auth_str, game_session});
        outbox.QuitWhenSent(kLastSendSeconds);
        return true;
    }
    if (AnswerOpenRematch()) {
        closing_ = true;
        outbox.QuitWhenSent(kLastSendSeconds);
        return true;
    }
    return false;
}

void OnlineGame::GoToMenuScene() {
    PostMenuScene(runtime());
}

// The panel is shown from the main thread's queue. The test runs there and not at the call, so a
// session that ends elsewhere in between still keeps this panel away.
void OnlineGame::ShowNoConnectionDialog() {
    engine::MainThreadQueue::Post(Alive(), [this] {
        // Once the session has ended elsewhere, that panel says more than this one.
        if (!signedInElsewhere_) Show(PanelNoConnection, true);
    });
}

void OnlineGame::ShowSoundSettingDialog() {
    OpenSoundSettings(runtime());
}

// Leaving the screen answers an open rematch question. ReleaseClient is called here and in
// OnApplicationQuit, so it has to bear a second call.
void OnlineGame::OnDestroy() {
    // Not while the whole run goes: the outbox may be gone already.
    if (!quitting_) AnswerOpenRematch();
    ReleaseClient();
    OnDestroyScene.Invoke();
}

void OnlineGame::OnApplicationQuit() {
    quitting_ = true;
    ReleaseClient();
}

// The second argument picks the picture: 0 for the player, 1 for the opponent. A refused code
// returns early and leaves the picture as it was.
void OnlineGame::SetAvatar(const std::string& avatarcode, int meZeroTheyOne) {
    // Codes come from the network and from the stored record: only the game's own pictures.
    if (!msg::IsShippedAvatar(avatarcode)) {
        // The code may hold arbitrary bytes, so it is made valid UTF-8 before it goes into the
        // log.
        engine::Log::Warning("avatar code '" + msg::DecodeUtf8(avatarcode) +
                             "' names no picture of the game; the default is shown");
        return;
    }
    SetAvatarPicture(runtime().resources(), avatarcode, meZeroTheyOne);
}

void OnlineGame::SetBoard(const std::string& boardCode) {
    SetBoardPicture(runtime().resources(), boardCode);
}

std::string OnlineGame::PrepareSpotMapStr() const {
    return board.SpotMapString();
}

// Reports `board` and `turn`, thus what the screen shows; during a slide `position_` can be a move
// ahead. "win" stays null until a result exists, "reconnecting" is also true while sends go
// unanswered, and panels are tested for null before being asked.
nlohmann::json OnlineGame::Inspect() const {
    std::string connection = "none";
    if (client) connection = client->IsConnected() ? "connected" : "not connected";
    nlohmann::json result = {
        {"spotsMap", board.spotsMap},
        {"spotMap", PrepareSpotMapStr()},
        {"turn", turn},
        {"goatsInHand", board.goatsInHand},
        {"goatsKilled", board.goatsKilled},
        {"lastBoardedGoat", board.lastBoardedGoat},
        {"goatPicked", goatPicked},
        {"tigerPicked", tigerPicked},
        {"pickedFrom", pickedFrom},
        {"isGameOver", isGameOver},
        {"win", nullptr},
        {"maxTime", maxTime},
        {"turnTimeRemaining", turnTimeRemaining},
        {"turnStartTime", turnStartTime},
        {"isTimerOn", isTimerOn},
        {"lastTurn", lastTurn},
        {"isAutoMatchRequestSent", isAutoMatchRequestSent},
        {"game_session", game_session},
        {"matchStarted", matchStarted_},
        {"wishedSide", wishedSide_},
        {"sideNotWished", TxtSideNotWished && TxtSideNotWished->activeSelf()},
        {"client", connection},
        {"opponentName", opponentName},
        {"opponentId", opponentId},
        {"opponentImage", opponentImage},
        {"score", savedUserData.score},
        {"eventsSent", MatchOutbox::Of(runtime()).sent() - sentBefore_},
        {"lastEvent", lastEventSeq_},
        {"heldEvents", heldEvents_.size()},
        {"lastEmojiMe", lastEmojiMe_},
        {"lastEmojiOpp", lastEmojiOpp_},
        {"noConnection", PanelNoConnection && PanelNoConnection->activeSelf()},
        {"reconnecting", reconnecting_ || sendsUnanswered_},
        {"rematch", RematchName()},
        {"signedInElsewhere", signedInElsewhere_},
        {"sendsUnanswered", sendsUnanswered_},
        {"opponentOnline", opponentOnline_},
        {"presenceLine", PnlOpponentPresence && PnlOpponentPresence->activeSelf()},
        {"Dormakel", {{"gameType", Dormakel::gameType}, {"gameMode", Dormakel::gameMode}}},
    };
    if (win) result["win"] = {{"Winner", win->Winner}, {"Reason", win->Reason}};
    return result;
}

}  // namespace game
