#pragma once

// A match played through a running service: the test's own copy of the position, from which
// it draws legal moves and against which it checks the service's stored board.

#include <cstdint>
#include <random>
#include <string>

#include "ServiceProcess.h"
#include "game/rules/Dormakel.h"
#include "game/rules/VirtualBoard.h"
#include "server/MatchBoard.h"
#include "server/store/Store.h"

namespace scale_test {

using api_test::Endpoint;
using api_test::Player;
using api_test::ReadFile;
using api_test::Reply;
using api_test::ServerProcess;
using api_test::TempDir;
using game::Dormakel;
using State = server::SessionRecord::State;

// "t", "g" or "x" per spot, as the game sends its board.
inline std::string SpotMapText(const game::VirtualBoard& board) {
    std::string text(game::Dormakel::SPOT_COUNT, 'x');
    for (int i = 0; i < game::Dormakel::SPOT_COUNT; ++i) {
        const int type = board.GetGottiTypeTypeAt(i);
        if (type == game::Dormakel::TIGER) text[static_cast<size_t>(i)] = 't';
        if (type == game::Dormakel::GOAT) text[static_cast<size_t>(i)] = 'g';
    }
    return text;
}

// The position a stored board text holds, in the same letters; empty when it does not parse.
inline std::string StoredSpotMap(const std::string& board_text) {
    const auto board = server::MatchBoard::Parse(board_text);
    return board ? board->SpotMapString() : std::string();
}

struct LiveMatch {
    Player goats;
    Player tigers;
    std::string session;
    game::VirtualBoard board = game::VirtualBoard::StartPosition();
    std::mt19937_64 rng{1};
    int plies = 0;  // answered with OK

    const Player& Mover() const { return board.turn == game::Dormakel::GOAT ? goats : tigers; }
    const Player& Waiter() const { return board.turn == game::Dormakel::GOAT ? tigers : goats; }
    // The rules core's end test on the test's copy.
    bool Over() { return board.isGameOver() || board.GetPossibleMoves().size() == 0; }
};

// The next move's code for the side on turn, drawn from the legal ones.
inline game::Move DrawMove(LiveMatch& m) {
    const game::MoveList moves = m.board.GetPossibleMoves(m.rng());
    return moves[static_cast<int>(m.rng() % static_cast<uint64_t>(moves.size()))];
}

inline Reply PostMove(const Endpoint& to, const LiveMatch& m, const game::Move& move) {
    const Player& from = m.Mover();
    const std::string content = to.Auth(from) + "##" + move.Encode() + "##" + m.Waiter().id + "##" +
                                m.session + "##" + std::to_string(m.board.turn) + "##" +
                                SpotMapText(m.board);
    return to.SendGameMsg(from, "chal", content);
}

// Posts one legal move of the side on turn and, when the service takes it, applies it to the
// test's copy. The answer is returned either way.
inline Reply PlayOne(const Endpoint& to, LiveMatch& m) {
    const game::Move move = DrawMove(m);
    Reply r = PostMove(to, m, move);
    if (r.status() == game::Dormakel::OK) {
        m.board.PretendAMove(move);
        ++m.plies;
    }
    return r;
}

}  // namespace scale_test
