// The computer opponent of the offline match: the search request, the hand-over from the search
// thread, the classical rules it falls back on, and the slides that show its moves.
#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Random.h"
#include "engine/runtime/Runtime.h"
#include "game/offline/OfflineGame.h"
#include "game/offline/ServiceAnalysis.h"

namespace game {

namespace {
using namespace match_view;

constexpr int kBlank = Dormakel::BLANK;

bool Contains(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// None for an empty list, the one member, or a member chosen at random.
std::optional<Move> PickOne(const std::vector<Move>& moves) {
    if (moves.empty()) return std::nullopt;
    if (moves.size() == 1) return moves.front();
    return moves[engine::Random::Range(0, static_cast<int>(moves.size()))];
}

// The list must not be empty: unlike the overload above, this one indexes it without a check.
// getGoatMove, its caller, returns before it gets here with an empty pool.
int PickOne(const std::vector<int>& spots) {
    return spots[engine::Random::Range(0, static_cast<int>(spots.size()))];
}
}  // namespace

// Asks for the computer's next move and returns without waiting for it; the answer reaches
// OnAIMove later, either through HandleAIMoveReady or from ComputerMoveFromService. The computer
// takes the side the person did not choose: tigers in a GOATGAME, goats otherwise.
void OfflineGame::handleAIMove() {
    if (isGameOver || !dormakelAI) return;
    const int computer =
        Dormakel::gameType == Dormakel::GOATGAME ? Dormakel::TIGER : Dormakel::GOAT;
    // While a service request is open the turn is still the computer's, so without askingService_
    // a repeated call would send a second request for the same move.
    if (turn != computer || askingService_) return;
    // PERFECT's early placement, which its own search cannot solve in a move's time, goes to the
    // service first when the player is signed in.
    if (Dormakel::difficulty == Dormakel::PERFECT) {
        solver::MaskBoard position = solver::ToMasks(board.ToVirtualBoard(turn));
        position.side = turn;
        if (service_analysis::BeyondLocal(position)) {
            if (const auto user = service_analysis::Caller(runtime().settings())) {
                // Set before the routine starts, because the routine itself clears the flag once
                // its request is over.
                askingService_ = true;
                StartRoutine(ComputerMoveFromService(position, *user));
                // From here the routine owes the move, including the fallback to the local search.
                // Going on would start that search as well and bring two answers for one turn.
                return;
            }
        }
    }
    dormakelAI->GetAIMove(board.ToVirtualBoard(turn), turn);
}

// Both parameters are taken by value: they are locals of handleAIMove, which returns while this
// routine is still suspended, so references would dangle after the first wait.
engine::Routine OfflineGame::ComputerMoveFromService(solver::MaskBoard position, UserData user) {
    BackendRequest request = service_analysis::Request(position, user);
    co_await request.Send();
    askingService_ = false;
    // The match may have moved on during the request, for example to an ended game or to a
    // take-back, which holds the turn at -1. The answer is used only if the side it was asked for
    // is still to move.
    if (isGameOver || turn != position.side) co_return;
    const std::optional<solver::Analysis> analysis = service_analysis::Read(request, position);
    const Move best =
        analysis ? service_analysis::BestKnown(*analysis, position.side, engine::Random::NextSeed())
                 : Move::None();
    // Move::None() has a negative ToPosition, so an unreadable reply and an analysis without a
    // usable move both end in the local search, which is given the board as it is now.
    if (best.ToPosition >= 0) {
        OnAIMove(best);
    } else {
        dormakelAI->GetAIMove(board.ToVirtualBoard(turn), turn);
    }
}

void OfflineGame::HandleAIMoveReady(const Move& aiMove) {
    // On the search thread: touch nothing here; the screen may be gone by the time it runs.
    engine::MainThreadQueue::Post(Alive(), [this, aiMove] { OnAIMove(aiMove); });
}

// Checks a move from either source and starts its slide. A ToPosition of -1 means the search found
// nothing, and the classical rules choose instead. When the turn belongs to neither side, as
// during a take-back, the move is dropped.
void OfflineGame::OnAIMove(const Move& aiMove) {
    // A result that lands after the end of the game changes nothing.
    if (isGameOver) return;
    std::optional<Move> m = aiMove;
    if (turn == Dormakel::GOAT) {
        if (aiMove.ToPosition == -1) m = getGoatMove();
        if (!m || !Dormakel::IsSpot(m->ToPosition)) return;
        // Marked before the slide starts, so the point no longer reads as blank while the goat is
        // on its way. SlideGoatAI replaces the mark with the piece's index on landing.
        board.spotsMap[m->ToPosition] = Dormakel::RESERVED_SPOT;
        StartRoutine(SlideGoatAI(*m));
    } else if (turn == Dormakel::TIGER) {
        if (aiMove.ToPosition == -1) {
            engine::Log::Info("Minimax Returned no move:: using classical method now ");
            m = getTigerMove();
        }
        // A tiger always starts from a point, so both ends are checked. For a goat only the target
        // is, since a FromPositon of -1 there means a goat from the hand.
        if (!m || !Dormakel::IsSpot(m->ToPosition) || !Dormakel::IsSpot(m->FromPositon)) return;
        board.spotsMap[m->ToPosition] = Dormakel::RESERVED_SPOT;
        StartRoutine(SlideTigerAI(*m));
    }
}

std::vector<int> OfflineGame::getTigerSpots() const {
    std::vector<int> spots;
    for (int s = 0; s < Dormakel::SPOT_COUNT && spots.size() < 4; ++s) {
        if (GetGottiTypeTypeAt(s) == Dormakel::TIGER) spots.push_back(s);
    }
    return spots;
}

// Sorts the blank points by whether a goat put there could be captured at once. A point is unsafe
// when it is the middle of a jump whose landing point is blank too: for a tiger on 0 that can jump
// to 2, the middle is (0 + 2) / 2 = 1. A point threatened by two jumps is listed twice, which
// makes it likelier in a random pick.
SafeUnsafe OfflineGame::GetSafeUnsafeSpots(const std::vector<int>& tigerSpots) const {
    SafeUnsafe result;
    for (int t : tigerSpots) {
        for (int j : Dormakel::VALID_JUMP_MAP[t]) {
            const int m = (t + j) / 2;
            if (GetGottiTypeTypeAt(j) == kBlank && GetGottiTypeTypeAt(m) == kBlank) {
                result.unsafeSpots.push_back(m);
            }
        }
    }
    for (int s = 0; s < Dormakel::SPOT_COUNT; ++s) {
        if (GetGottiTypeTypeAt(s) == kBlank && !Contains(result.unsafeSpots, s)) {
            result.safeSpots.push_back(s);
        }
    }
    return result;
}

// Plays the planned move on a copy of the board and looks for any capture open to a tiger
// afterwards. It covers all goats, not just the moved one, so a step that leaves another goat
// under attack counts as danger too. Arguments of -1 leave out their part of the move.
bool OfflineGame::IsDangerAfterMove(int plannedFrom, int plannedTo, int plannedKilled) const {
    std::array<int, Dormakel::SPOT_COUNT> types{};
    for (int s = 0; s < Dormakel::SPOT_COUNT; ++s)
        types[s] = GetGottiTypeTypeAt(s);
    if (Dormakel::IsSpot(plannedFrom) && Dormakel::IsSpot(plannedTo)) {
        types[plannedTo] = types[plannedFrom];
        types[plannedFrom] = kBlank;
    }
    if (Dormakel::IsSpot(plannedKilled)) types[plannedKilled] = kBlank;
    for (int t = 0; t < Dormakel::SPOT_COUNT; ++t) {
        if (types[t] != Dormakel::TIGER) continue;
        for (int j : Dormakel::VALID_JUMP_MAP[t]) {
            if (types[j] == kBlank && types[(t + j) / 2] == Dormakel::GOAT) return true;
        }
    }
    return false;
}

// Classical goat play. With goats in hand it blocks a threatened capture if it can, and otherwise
// enters at random, on the edge where possible. With none in hand it first moves a threatened goat
// and then scans for a step. Nothing is returned when no goat can be placed or moved.
std::optional<Move> OfflineGame::getGoatMove() const {
    const std::vector<int> tigers = getTigerSpots();
    const SafeUnsafe su = GetSafeUnsafeSpots(tigers);
    const std::vector<int>& safe = su.safeSpots;
    std::vector<EndangeredGoat> endangered;
    for (int t : tigers) {
        for (int j : Dormakel::VALID_JUMP_MAP[t]) {
            if (GetGottiTypeTypeAt(j) == kBlank &&
                GetGottiTypeTypeAt((t + j) / 2) == Dormakel::GOAT) {
                // Keeps the goat together with the point the tiger would land on, since filling
                // that point stops the jump. With a tiger on 0, a goat on 1 and 2 blank, the pair
                // is (1, 2).
                endangered.emplace_back((t + j) / 2, j);
            }
        }
    }

    if (board.goatsInHand > 0) {
        for (const EndangeredGoat& e : endangered) {
            if (Contains(safe, e.JumpPosition)) return Move(-1, e.JumpPosition, -1);
        }
        // Unsafe points are used only when no safe one is left; if both lists are empty the board
        // has no blank point.
        const std::vector<int>& pool = safe.empty() ? su.unsafeSpots : safe;
        if (pool.empty()) return std::nullopt;
        std::vector<int> edge;
        for (int s : pool) {
            if (std::find(borders.begin(), borders.end(), s) != borders.end()) edge.push_back(s);
        }
        return Move(-1, PickOne(edge.empty() ? pool : edge), -1);
    }

    for (const EndangeredGoat& e : endangered) {
        // The landing point lies next to the goat on the line of the jump, so the goat can reach
        // it in one step. Its other neighbours are tried only if that point is unsafe.
        if (Contains(safe, e.JumpPosition)) return Move(e.GoatPosition, e.JumpPosition, -1);
        for (int n : Dormakel::VALID_MOVE_MAP[e.GoatPosition]) {
            if (Contains(safe, n)) return Move(e.GoatPosition, n, -1);
        }
    }
    // Goat steps, best first: safe and harmless, then safe, then anywhere a goat may go.
    auto scan = [this](const std::vector<int>& targets, bool checkDanger) -> std::optional<Move> {
        // Takes the first match in board order, so unlike placement this choice is not random. The
        // target lists hold only blank points, so no further test for an occupied point is needed.
        for (int g = 0; g < Dormakel::SPOT_COUNT; ++g) {
            if (GetGottiTypeTypeAt(g) != Dormakel::GOAT) continue;
            for (int n : Dormakel::VALID_MOVE_MAP[g]) {
                if (!Contains(targets, n)) continue;
                if (checkDanger && IsDangerAfterMove(g, n, -1)) continue;
                return Move(g, n, -1);
            }
        }
        return std::nullopt;
    };
    if (auto m = scan(safe, true)) return m;
    if (auto m = scan(safe, false)) return m;
    return scan(su.unsafeSpots, false);
}

std::optional<Move> OfflineGame::getBestJump(const std::vector<int>& tigerSpots) const {
    std::vector<Move> moves;
    for (int t : tigerSpots) {
        for (int j : Dormakel::VALID_JUMP_MAP[t]) {
            if (GetGottiTypeTypeAt(j) == kBlank &&
                GetGottiTypeTypeAt((t + j) / 2) == Dormakel::GOAT) {
                moves.emplace_back(t, j, (t + j) / 2);
            }
        }
    }
    return PickOne(moves);
}

// Looks for a goat at the far end of a jump with a blank middle, and steps to the middle to stand
// next to it. With a tiger on 0, 1 blank and a goat on 2, the move is 0 to 1.
std::optional<Move> OfflineGame::getSpotNearGoat(const std::vector<int>& tigerSpots) const {
    std::vector<Move> moves;
    for (int t : tigerSpots) {
        for (int j : Dormakel::VALID_JUMP_MAP[t]) {
            if (GetGottiTypeTypeAt(j) == Dormakel::GOAT &&
                GetGottiTypeTypeAt((t + j) / 2) == kBlank) {
                moves.emplace_back(t, (t + j) / 2, -1);
            }
        }
    }
    return PickOne(moves);
}

std::optional<Move> OfflineGame::getBestTigerMove(const std::vector<int>& tigerSpots) const {
    std::vector<Move> moves;
    for (int t : tigerSpots) {
        for (int n : Dormakel::VALID_MOVE_MAP[t]) {
            if (GetGottiTypeTypeAt(n) == kBlank) moves.emplace_back(t, n, -1);
        }
    }
    return PickOne(moves);
}

// Tries a capture, then a step towards a goat, then any step. Each stage picks at random among its
// own moves and gives nothing when it has none, which passes the choice on.
std::optional<Move> OfflineGame::getTigerMove() const {
    const std::vector<int> tigers = getTigerSpots();
    if (auto m = getBestJump(tigers)) return m;
    if (auto m = getSpotNearGoat(tigers)) return m;
    return getBestTigerMove(tigers);
}

engine::Routine OfflineGame::SlideGoatAI(Move move) {
    int g = 0;
    if (move.FromPositon == -1) {
        g = GetNextGoatInHand();
        board.lastBoardedGoat = g;
        SlideToSpot(g, move.ToPosition);
        co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
        board.spotsMap[move.ToPosition] = g;
        board.goatsInHand -= 1;
        Cue("GoatMove");
        // The record describes the way back: FromPosition is where the goat now stands and
        // ToPosition where it returns, here the hand. For a step from 7 to 8 the branch below
        // stores (g, 8, 7, -1, -1).
        movesQueue.Enqueue(UndoMoveItem(g, move.ToPosition, UndoMoveItem::TO_HAND, -1, -1));
        NoteMove(-1, move.ToPosition);
        Trigger(GoatsInHandAnimator, "Change");
    } else {
        g = board.spotsMap[move.FromPositon];
        SlideToSpot(g, move.ToPosition);
        co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
        board.spotsMap[move.FromPositon] = kBlank;
        board.spotsMap[move.ToPosition] = g;
        Cue("GoatMove");
        movesQueue.Enqueue(UndoMoveItem(g, move.ToPosition, move.FromPositon, -1, -1));
        NoteMove(move.FromPositon, move.ToPosition);
    }
    Shake(g);
    // Must follow the board update, as the result is judged on the new position. The turn passes
    // to the tigers only if the match goes on.
    checkGameOver();
    if (!isGameOver) {
        turn = Dormakel::TIGER;
        ToggleTurnTexts(Dormakel::TIGER);
    }
    DisplayGoatsInHand(board.goatsInHand);
}

engine::Routine OfflineGame::SlideTigerAI(Move move) {
    int c = -1;
    const int g = board.spotsMap[move.FromPositon];
    SlideToSpot(g, move.ToPosition);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    LandPiece(g, move.FromPositon, move.ToPosition);
    if (move.KilledPosition != -1) {
        // Read before the point is cleared below, because the undo record needs to know which goat
        // was taken. Without a capture c stays -1.
        c = board.spotsMap[move.KilledPosition];
        if (c >= 0 && c < Dormakel::PIECE_COUNT) SlideToKilled(c);
        co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
        Cue("GoatEaten");
        board.spotsMap[move.KilledPosition] = kBlank;
        board.goatsKilled += 1;
    }
    Cue("TigerMove");
    // Stored for the way back, with the captured goat and its point. A tiger that jumped from 0
    // over 1 to 2 gives (g, 2, 0, c, 1).
    movesQueue.Enqueue(UndoMoveItem(g, move.ToPosition, move.FromPositon, c, move.KilledPosition));
    NoteMove(move.FromPositon, move.ToPosition);
    checkGameOver();
    if (!isGameOver) {
        turn = Dormakel::GOAT;
        ToggleTurnTexts(Dormakel::GOAT);
    }
    DisplayGoatsKilled(board.goatsKilled);
}

}  // namespace game
