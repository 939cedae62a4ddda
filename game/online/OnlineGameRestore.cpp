// The match laid out anew from the service's state of it: after a return to the screen, or when
// catch-up finds the screen too far behind to replay what it missed.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/DormakelAPI.h"
#include "game/online/OnlineGame.h"

namespace game {

namespace {
using namespace match_view;

bool IsSide(int side) {
    return side == Dormakel::GOAT || side == Dormakel::TIGER;
}

// Enough for a request that hangs; the player can leave by the panel meanwhile.
constexpr std::chrono::seconds kStateConnectTimeout{10};
constexpr std::chrono::seconds kStateTotalTimeout{20};

bool IsReason(int reason) {
    return reason >= 0 && reason < static_cast<int>(Dormakel::GameOverReason.size());
}
}  // namespace

bool OnlineGame::RebuildFrom(const MatchStateRecord& state, int64_t last) {
    std::string why;
    const std::optional<MatchRules> rules =
        MatchRules::FromSpotMapString(state.board, state.goats_in_hand, state.goats_killed, why);
    if (!rules) why = "position: " + why;
    if (rules && (!IsSide(state.turn) || !IsSide(state.side))) why = "no side";
    if (rules && !state.live && (!IsSide(state.winner) || !IsReason(state.reason))) {
        why = "a result that is none";
    }
    // A screen whose match runs keeps its side; the state must be of that side.
    if (rules && matchStarted_ && state.side != Dormakel::gameType) why = "another side";
    const std::optional<protocol::Opponent> opponent = protocol::ParseOpponent(state.opponent);
    if (rules && !matchStarted_ &&
        (!opponent || protocol::SideOf(opponent->side) != std::optional<int>(state.side))) {
        why = "no opponent";
    }
    if (!why.empty()) {
        engine::Log::Warning("match state of session " + game_session + " not taken: " + why);
        return false;
    }
    if (!matchStarted_) {
        TakeOpponent(*opponent);
        ShowMatchPlayers();
    }

    // The position, piece by piece; the views follow.
    board.spotsMap = rules->spotsMap;
    board.goatsInHand = rules->goatsInHand;
    board.goatsKilled = rules->goatsKilled;
    board.lastBoardedGoat = rules->lastBoardedGoat;
    board.pieces = rules->pieces;
    CopyPieces();
    goatPicked = tigerPicked = false;
    pickedFrom = -1;
    StopGoatSelection();
    StopTigerSelection();
    const std::vector<int> shownKilled = KilledGoats();
    for (int goat : shownKilled)
        ReleaseKilled(goat);
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        if (board.spotsMap[spot] != Dormakel::BLANK) SlideToSpot(board.spotsMap[spot], spot);
    }
    for (int goat : board.CapturedGoats())
        SlideToKilled(goat);
    for (int goat = board.lastBoardedGoat + 1; goat < Dormakel::PIECE_COUNT; ++goat)
        SlideToHand(goat);
    for (int piece = 0; piece < Dormakel::PIECE_COUNT; ++piece)
        ShowGottiStatus(piece, board.pieces[piece].status);
    FindTrappedTigers();
    MarkLastMove(-1, -1);
    // The moves that led here were not seen; a review of the rest would not fit the rules.
    moveLogWhole =
        moveLogWhole && moveLog_.empty() && board.lastBoardedGoat < Dormakel::TIGER_COUNT;
    DisplayGoatsInHand(board.goatsInHand);
    DisplayGoatsKilled(board.goatsKilled);
    position_ = board;
    position_.onGottiStatusSet = nullptr;
    sideToMove_ = state.turn;

    // The clock of the side on move goes on from what the service says is left of it.
    turn = state.turn;
    lastTurn = turn;
    ToggleTurnTexts(turn);
    const int seconds = turn == Dormakel::GOAT ? state.goat_seconds : state.tiger_seconds;
    turnTimeRemaining = std::clamp(static_cast<float>(seconds), 0.0f, maxTime);
    turnStartTime = UnixTimeNow() - static_cast<int64_t>(maxTime - turnTimeRemaining);
    isTimerOn = state.live;

    lastEventSeq_ = std::max(lastEventSeq_, last);
    heldEvents_.erase(heldEvents_.begin(), heldEvents_.upper_bound(lastEventSeq_));
    engine::Log::Info("match of session " + game_session + " laid out from the service's state");
    if (!state.live && !isGameOver) {
        const bool won = state.winner == Dormakel::gameType;
        win = Dormakel::Win(state.winner, won ? state.reason : protocol::LoserReason(state.reason));
        turn = -1;
        ShowGameOverDialog();
    }
    ReleaseHeldEvents();
    return true;
}

engine::Routine OnlineGame::ReturnToMatch() {
    BackendRequest request = BackendRequest::Post(DormakelAPI::Current().MATCH_STATE,
                                                  {{"session", game_session}}, savedUserData);
    request.SetTimeouts(kStateConnectTimeout, kStateTotalTimeout);
    co_await request.Send();
    std::optional<MatchEventsResponse> answer;
    const BackendOutcome outcome = request.Classify(answer);
    awaitingState_ = false;
    if (outcome != BackendOutcome::Success || !answer->state || answer->session != game_session ||
        !RebuildFrom(*answer->state, answer->last)) {
        engine::Log::Warning(std::string("match-state: ") + BackendOutcomeName(outcome) +
                             "; the match cannot be shown");
        heldEvents_.clear();
        Show(PanelNoConnection, true);
        co_return;
    }
    // What came after the state, and any gap the held events left.
    AskForMissedEvents();
}

}  // namespace game
