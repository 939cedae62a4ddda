// Online soak: whole matches between pairs of headless game clients through fault proxies that
// take the broker or the service away, again and again, for 0.5 to 10 s at a time.
//
//   online_soak_bench [--matches N] [--parallel P] [--min-cut S] [--max-cut S]
//                     [--gap-min S] [--gap-max S] [--targets broker|service|broker,service]
//                     [--seed N] [--keep]
//
// It starts its own services (tools/services.sh) in a temporary folder, the broker alone first,
// then a fault proxy in front of it, the service reaching the broker through that proxy, and a
// second proxy in front of the service; the clients (`dormakel --headless --script -`, beside
// this program) go through both. P matches run at once; each is a private match of two new
// guests, played by this program through the driver: goats at random, tigers taking a goat when
// they can. Meanwhile one cut at a time hits a target: every connection reset and new ones
// refused for a length drawn from [min-cut, max-cut], then a quiet gap drawn from
// [gap-min, gap-max] (long enough that a turn's clock outlasts a cut and the reconnection).
//
// Every match must end with one result: after every move both clients show the position the
// rules give, both end with the result the rules give, and the service's stored result equals
// the rules' result of the moves it stored (its numbered events, replayed), with one credit.
// It prints a line per match and the totals; the exit status is 1 when any match failed.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FaultProxy.h"
#include "bench/ServiceBench.h"
#include "game/rules/Dormakel.h"
#include "game/rules/MatchRules.h"
#include "game/rules/Move.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using game::Dormakel;
using game::MatchRules;
using game::Move;
using game::MoveVerdict;
using nlohmann::json;
using testing_support::FaultProxy;
namespace fs = std::filesystem;

// A match that reaches this many moves without a result counts as failed.
constexpr int kMaxPlies = 400;
constexpr int kCarefulPlies = 40;
constexpr double kAnswerSeconds = 60;
// The other side shows a move within this, cut and reconnection included; below the turn's
// 60 s, which the waiting client's clock counts in real time.
constexpr double kDeliverySeconds = 50;
constexpr double kStartSeconds = 40;
constexpr double kQuitSeconds = 10;
// With a second between the tries this lasts at least a minute, longer than the 20 s that
// ParseOptions allows a cut.
constexpr int kGuestTries = 60;
constexpr int kSetupTries = 10;

// The defaults of a run; ParseOptions overwrites them and keeps each number in its range. Lengths
// and gaps are in seconds.
struct Options {
    int matches = 100;
    int parallel = 8;
    double minCut = 0.5, maxCut = 10;
    double gapMin = 12, gapMax = 25;
    bool cutBroker = true, cutService = false;
    unsigned seed = 1;
    bool keep = false;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Runs a command with this environment and `env` (NAME=value each, in place of any of the same
// name); its exit status.
int RunScript(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its equals sign, so "PATH=" replaces PATH but leaves a variable such as
        // PATH_EXTRA alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
            return mine.rfind(name, 0) == 0;
        });
        if (!replaced) all.push_back(entry);
    }
    for (const std::string& e : env)
        all.push_back(e);
    // These arrays point into the strings of `argv` and `all`, so neither vector may change before
    // the spawn.
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : all)
        envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be a path to the program.
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A command ended by a signal has no exit status and gives -1, as one that could not be
    // started does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One headless game client, driven over pipes: each answer is read before the next command.
class Headless {
  public:
    // Starts the client with its input and output on two pipes and its error output in a file in
    // `dir`, which is also its data folder.
    bool Start(const std::string& exe, const std::string& config, const std::string& dir) {
        fs::create_directories(dir);
        int in[2], out[2];
        // Several matches start clients at the same time. Without O_CLOEXEC another client could
        // inherit these ends and keep a pipe open after its owner is gone. The copies made by dup2
        // on 0 and 1 do not carry the flag.
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, (dir + "/stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::vector<std::string> argv = {exe,        "--headless", "--script",   "-",
                                               "--config", config,       "--data-dir", dir};
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The client's ends are closed here, so a read reports the end of the stream once the
        // client has exited.
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        return rc == 0;
    }

    ~Headless() { Stop(); }

    bool Send(const std::string& command) {
        const std::string line = command + "\n";
        return write(in_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

    // The next answer line, if one comes within `seconds`.
    std::optional<json> Next(double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            // The buffer is searched before any wait: one read can bring several answers, and the
            // later ones are handed out from here.
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                // Parsing is told not to throw. A line that is not JSON is removed all the same
                // and gives no answer, so the next call starts on a fresh line.
                json answer = json::parse(buffer_.substr(0, end), nullptr, false);
                buffer_.erase(0, end + 1);
                if (answer.is_discarded()) return std::nullopt;
                return answer;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The remainder is cut to whole milliseconds, so Next(0) normally sees 0 and not a
            // negative number, and still polls once without waiting.
            if (left.count() < 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[65536];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            // A long answer may arrive in pieces; the loop goes on until its line end is there.
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // The answer of a command that answers.
    std::optional<json> Ask(const std::string& command, double seconds = kAnswerSeconds) {
        // Answers carry no mark of their command and are matched by order alone, so no earlier
        // answer may be outstanding.
        if (!Send(command)) return std::nullopt;
        return Next(seconds);
    }

    // Runs frames at real time for about `seconds`, as a running game does between the
    // player's touches: a condition that never holds, so the answer is always the time-out.
    void Idle(double seconds) { Ask("until OnlineGame turn 99 " + std::to_string(seconds)); }

    // A command that answers only when it fails; false, with the answer, when it does.
    bool Run(const std::string& command, std::string& error) {
        // A question that does answer is sent behind the silent command. If the scene comes first,
        // the command worked; anything else is its failure. After false the scene's answer may
        // still be unread, so callers give the match up.
        const auto answer = Ask(command + "\nscene?");
        if (answer && answer->contains("scene")) return true;
        error = "'" + command + "' answered " + (answer ? answer->dump() : "nothing");
        return false;
    }

    std::optional<json> Game() { return Ask("inspect OnlineGame"); }

    bool Until(const std::string& field, const std::string& value, double seconds,
               std::string& error) {
        // This side waits ten seconds longer than the client was told to, so a time-out comes back
        // as the client's own answer and not as silence.
        const auto answer = Ask("until OnlineGame " + field + " " + value + " " +
                                    std::to_string(static_cast<int>(seconds)),
                                seconds + 10);
        if (answer && answer->contains("until")) return true;
        error = "until " + field + " " + value + ": " + (answer ? answer->dump() : "no answer");
        return false;
    }

    // Asks the client to quit, kills it if it takes longer than kQuitSeconds, and reaps it in both
    // cases. PlayThrough calls it before reading the service's store, and the destructor covers
    // the early returns.
    void Stop() {
        // After a first call pid_ is -1, so the later call from the destructor does nothing.
        if (pid_ <= 0) return;
        const std::string quit = "quit\n";
        [[maybe_unused]] const ssize_t ignored = write(in_, quit.data(), quit.size());
        close(in_);
        const auto deadline = Clock::now() + std::chrono::duration<double>(kQuitSeconds);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The output pipe stays open until the client has ended, so it can still write while it
        // shuts down.
        close(out_);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    // Output read past the last answer handed out, including an unfinished line.
    std::string buffer_;
};

// Every legal move of `side`; tigers' captures first.
std::vector<Move> LegalMoves(const MatchRules& rules, int side) {
    // Every candidate is put to the rules' own Check, so nothing about the board's lines is
    // repeated here. In a Move, -1 stands for no start or no captured piece.
    std::vector<Move> moves;
    for (int to = 0; to < Dormakel::SPOT_COUNT; ++to) {
        // While goats are in hand they are only placed, so no steps are tried for that side.
        if (side == Dormakel::GOAT && rules.goatsInHand > 0) {
            const Move place(-1, to, -1);
            if (rules.Check(side, place) == MoveVerdict::Applied) moves.push_back(place);
            continue;
        }
        for (int from = 0; from < Dormakel::SPOT_COUNT; ++from) {
            const Move step(from, to, -1);
            if (rules.Check(side, step) == MoveVerdict::Applied) moves.push_back(step);
            // The captured piece stands halfway between start and target, so the sum must be even:
            // a jump from 0 to 2 takes the piece on 1. Whether the jump exists is for Check to
            // say.
            if (side != Dormakel::TIGER || (from + to) % 2 != 0) continue;
            const Move jump(from, to, (from + to) / 2);
            // Captures go to the front, so a look at the first move tells whether the tigers can
            // take anything. Choose depends on this order.
            if (rules.Check(side, jump) == MoveVerdict::Applied) moves.insert(moves.begin(), jump);
        }
    }
    return moves;
}

// Tigers take a goat when they can; goats move at random, but for the first kCarefulPlies only
// where no tiger can take a goat next (if there is such a move), so matches last long enough to
// meet cuts and some end with the tigers trapped.
Move Choose(const MatchRules& rules, const std::vector<Move>& moves, int side, int ply,
            std::mt19937& rng) {
    // `moves` must not be empty; PlayThrough checks that before the call. The front holds the
    // capture that was found last.
    if (side == Dormakel::TIGER && moves.front().KilledPosition >= 0) return moves.front();
    std::vector<Move> pool;
    if (side == Dormakel::GOAT && ply < kCarefulPlies) {
        for (const Move& m : moves) {
            // The move is tried on a copy, so the match itself does not change.
            MatchRules after = rules;
            after.Apply(side, m);
            const std::vector<Move> answers = LegalMoves(after, Dormakel::TIGER);
            // No answer at all means the tigers cannot move, which suits the goats too, so such a
            // move also enters the pool.
            if (answers.empty() || answers.front().KilledPosition < 0) pool.push_back(m);
        }
    }
    // When every goat move allows a capture, or the careful plies are over, the choice falls back
    // to all moves.
    const std::vector<Move>& from = pool.empty() ? moves : pool;
    // The distribution includes both ends, hence the minus one.
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

// The rules' end of the match after a move, as the match screens test it.
std::optional<Dormakel::Win> EndOf(MatchRules& rules) {
    rules.FindTrappedTigers();
    return rules.checkGameOver();
}

// One outage with its planned end, which may still lie ahead when the entry is made.
struct Cut {
    Clock::time_point start, end;
    bool service;
};

// What the match threads and the fault thread share. The options, paths and settings are complete
// before the threads start; `cuts` needs the mutex and `done` is atomic.
struct Shared {
    Options options;
    std::string dormakel, config, dir;
    // The service's own settings, past the proxy, so signing guests in does not depend on the cuts
    // made between the clients and the service.
    bench::ServiceSettings direct;
    std::mutex mutex;
    std::vector<Cut> cuts;
    std::atomic<bool> done{false};
};

struct MatchReport {
    bool ok = false;
    std::string error;
    int plies = 0;
    // A reason of -1 means that the match came to no result.
    int winner = 0, reason = -1;
    int cutsSeen = 0;
    int slowDeliveries = 0;  // moves the other side took more than 2 s to show
    double seconds = 0;
    // The match never started: making or joining the private game was refused during a cut
    // (the game does not repeat those requests; the player presses again), so it is set up
    // anew.
    bool setupFailed = false;
};

// One attempt at one match. Every attempt gets a new object, and with it new clients, guests and
// folders.
class Match {
  public:
    // The generator depends on the seed and the match number but not on the attempt, so a repeated
    // set-up draws the same numbers again.
    Match(Shared& shared, int index, int attempt)
        : s_(shared), index_(index), attempt_(attempt), rng_(shared.options.seed + index) {}

    MatchReport Play() {
        const Clock::time_point start = Clock::now();
        report_.ok = PlayThrough();
        report_.seconds = Seconds(Clock::now() - start);
        std::lock_guard lock(s_.mutex);
        for (const Cut& cut : s_.cuts) {
            // Counts overlaps: for a match from second 10 to 50, a cut from 8 to 12 counts and one
            // from 52 to 55 does not.
            if (cut.end > start && cut.start < Clock::now()) ++report_.cutsSeen;
        }
        return report_;
    }

  private:
    bool Fail(std::string why) {
        report_.error = std::move(why);
        // Until both clients have started the match, a failure means a set-up to repeat; after
        // that it stands as the match's result.
        report_.setupFailed = !started_;
        return false;
    }

    // Puts the guest's record into the client's settings before the menu opens, then enters the
    // online game and waits for its connection. The chain stops at the first step that fails, so
    // `error` tells which one it was.
    bool Open(Headless& c, const bench::Player& player, std::string& error) {
        return c.Run("settings set userData string " + player.record.dump(), error) &&
               c.Run("scene MenuScene", error) && c.Run("advance 1", error) &&
               c.Run("press BtnGame71", error) && c.Run("frames 2", error) &&
               c.Until("client", "connected", kStartSeconds, error);
    }

    // The other side shows the board `map` within kDeliverySeconds; the mover's game runs on
    // meanwhile (its sends are retried on its own clock).
    static bool Deliver(Headless& mover, Headless& other, const std::string& map,
                        std::string& error) {
        const int seconds = static_cast<int>(kDeliverySeconds);
        // The wait is sent to the other client without reading its answer, which leaves this
        // thread free to keep the mover running.
        if (!other.Send("until OnlineGame spotMap " + map + " " + std::to_string(seconds))) {
            error = "the other client is gone";
            return false;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(seconds + 10);
        while (Clock::now() < deadline) {
            // Looks for the answer without waiting. No answer yet and a client that has gone look
            // the same here, and the deadline settles both.
            if (const auto answer = other.Next(0)) {
                if (answer->contains("until")) return true;
                error = answer->dump();
                return false;
            }
            // Gives the mover a quarter of a second of frames and also paces this loop. Without it
            // the mover's game would stand still and a send lost in a cut would not be repeated.
            mover.Idle(0.25);
        }
        error = "no answer from the other client";
        return false;
    }

    // A guest; sign-ins are refused while the broker is away (the service cannot make the
    // player's broker login then), so a few tries a second apart.
    std::optional<bench::Player> Guest(httplib::SSLClient& http) {
        for (int attempt = 0; attempt < kGuestTries; ++attempt) {
            // The two guests are made one after the other over the same HTTP client, before any
            // game client starts.
            if (auto player = bench::MakeGuest(http, s_.direct)) return player;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return std::nullopt;
    }

    bool PlayThrough() {
        auto http = bench::ServiceClient(s_.direct);
        const auto pa = Guest(*http);
        const auto pb = Guest(*http);
        if (!pa || !pb) return Fail("no guests");
        // The attempt is part of the folder name, so a match set up again does not find settings
        // left by the one before.
        const std::string base =
            s_.dir + "/match-" + std::to_string(index_) + "-" + std::to_string(attempt_);
        if (!a_.Start(s_.dormakel, s_.config, base + "-a") ||
            !b_.Start(s_.dormakel, s_.config, base + "-b")) {
            return Fail("a client did not start");
        }
        std::string error;
        if (!Open(a_, *pa, error)) return Fail("a: " + error);
        if (!a_.Run("press BtnCreateGame", error) || !a_.Run("frames 3", error)) {
            return Fail("a: " + error);
        }
        // The first client made the private game, and its settings hold the code that the second
        // one has to type.
        const auto code = a_.Ask("settings get LastPrivateGameCode");
        if (!code || !(*code)["value"].is_string()) return Fail("no game code");
        const std::string pin = (*code)["value"].get<std::string>();
        if (!Open(b_, *pb, error) || !b_.Run("press BtnJoinGame", error)) {
            return Fail("b: " + error);
        }
        // The code is entered as a player would do it, one key press for each character.
        for (const char digit : pin) {
            if (!b_.Run(std::string("press Key") + digit, error)) return Fail("b: " + error);
        }
        if (!b_.Run("press BtnJoinConfirm", error) ||
            !b_.Until("matchStarted", "true", kStartSeconds, error) ||
            !a_.Until("matchStarted", "true", kStartSeconds, error)) {
            return Fail("start: " + error);
        }
        // From here on a failure is no longer put down to the set-up, and the match is not
        // repeated.
        started_ = true;
        const auto ga = a_.Game();
        if (!ga) return Fail("a: no state");
        session_ = (*ga)["game_session"].get<std::string>();
        // The game deals the sides, so the first client is asked for its own; the second has the
        // other.
        const bool aGoats = (*ga)["Dormakel"]["gameType"] == Dormakel::GOAT;
        Headless& goats = aGoats ? a_ : b_;
        Headless& tigers = aGoats ? b_ : a_;
        // The user ids are kept by side because the service's records name players, not goats and
        // tigers.
        goatUser_ = (aGoats ? *pa : *pb).id();
        tigerUser_ = (aGoats ? *pb : *pa).id();

        // The bench's own record of the match. The moves are chosen from it and both clients are
        // measured against it, so it takes nothing from what they show.
        MatchRules rules;
        int side = Dormakel::GOAT;
        std::optional<Dormakel::Win> end;
        for (int ply = 0; ply < kMaxPlies && !end; ++ply) {
            Headless& mover = side == Dormakel::GOAT ? goats : tigers;
            Headless& other = side == Dormakel::GOAT ? tigers : goats;
            const std::vector<Move> moves = LegalMoves(rules, side);
            // EndOf should have ended the match before a side runs out of moves, so an empty list
            // is reported as a failure.
            if (moves.empty()) return Fail("no move for side " + std::to_string(side));
            const Move move = Choose(rules, moves, side, ply, rng_);
            // A goat placed from the hand has no start, so only its target is pressed.
            if (move.FromPositon >= 0 &&
                !mover.Run("press spot" + std::to_string(move.FromPositon), error)) {
                return Fail(error);
            }
            if (!mover.Run("press spot" + std::to_string(move.ToPosition), error) ||
                !mover.Run("advance 1.2", error)) {
                return Fail(error);
            }
            // The result needs no check, as LegalMoves has already put this move to the same
            // rules.
            rules.Apply(side, move);
            end = EndOf(rules);
            ++report_.plies;
            const std::string map = rules.SpotMapString();
            const Clock::time_point sent = Clock::now();
            if (!Deliver(mover, other, map, error)) {
                return Fail("ply " + std::to_string(ply + 1) + " never shown: " + error);
            }
            // The time runs from the end of the mover's turn until the other board shows the move.
            // A delay over 2 s is counted but is no failure; only kDeliverySeconds is a limit.
            if (Clock::now() - sent > std::chrono::seconds(2)) ++report_.slowDeliveries;
            // The mover is looked at again after the delivery, so a client that took its own move
            // back or changed the board meanwhile is caught.
            const auto shown = mover.Game();
            if (!shown || (*shown)["spotMap"] != map) {
                return Fail("ply " + std::to_string(ply + 1) + ": the mover shows another board");
            }
            side = side == Dormakel::GOAT ? Dormakel::TIGER : Dormakel::GOAT;
        }
        if (!end) return Fail("no end within " + std::to_string(kMaxPlies) + " plies");
        report_.winner = end->Winner;
        report_.reason = end->Reason;
        // The result is compared as text. The JSON library sorts the keys, so both sides write
        // Reason before Winner, and a field too many would also count as a difference.
        const std::string win = json{{"Reason", end->Reason}, {"Winner", end->Winner}}.dump();
        for (Headless* c : {&goats, &tigers}) {
            // Each client has to reach the end by itself; the rules' result is not told to it.
            if (!c->Until("isGameOver", "true", 20, error)) return Fail(error);
            const auto state = c->Game();
            if (!state || (*state)["win"].dump() != win) {
                return Fail("a client ended with " + (state ? (*state)["win"].dump() : "?") +
                            ", the rules with " + win);
            }
        }
        // Both clients quit before the store is read, so nothing more can come from them during
        // the comparison.
        a_.Stop();
        b_.Stop();
        return CheckService(*end);
    }

    // The service's record of the match against the rules' replay of the moves it stored.
    bool CheckService(const Dormakel::Win& end) {
        sqlite3* db = nullptr;
        const std::string path = s_.dir + "/services/data/server.db";
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // A failed open can still leave a handle behind, which has to be closed too.
            sqlite3_close(db);
            return Fail("cannot open the service's store");
        }
        // The service may be writing for other matches, so a locked database is waited for, up to
        // 5 s.
        sqlite3_busy_timeout(db, 5000);
        // Runs a query with the session's id as its one parameter and returns all columns as text,
        // NULL as an empty string. A query that cannot be prepared gives no rows, which the checks
        // on the counts below turn into a failure.
        const auto rows = [&](const std::string& sql) {
            std::vector<std::vector<std::string>> out;
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
            sqlite3_bind_text(st, 1, session_.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const auto* text = sqlite3_column_text(st, i);
                    row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
                }
                out.push_back(std::move(row));
            }
            sqlite3_finalize(st);
            return out;
        };
        const auto session = rows("SELECT state, winner, reason FROM sessions WHERE id = ?1");
        const auto results = rows("SELECT user_id, points FROM results WHERE session_id = ?1");
        const auto events = rows(
            "SELECT user_id, msg FROM match_events WHERE session_id = ?1 AND kind = 'chal' "
            "ORDER BY user_id, seq");
        // All rows have been copied by now, so the store is closed before the checks, each of
        // which may return early.
        sqlite3_close(db);
        if (session.size() != 1) return Fail("the service has no such session");
        const int state = std::atoi(session[0][0].c_str());
        const int winner = std::atoi(session[0][1].c_str());
        const int reason = std::atoi(session[0][2].c_str());
        if (state != 2 || winner != end.Winner || reason != end.Reason) {
            return Fail("the service says state " + session[0][0] + ", winner " + session[0][1] +
                        ", reason " + session[0][2]);
        }
        const std::string winnerId = winner == Dormakel::GOAT ? goatUser_ : tigerUser_;
        // There must be exactly one row and it must be the winner's: a credit given twice or to
        // the loser fails here.
        if (results.size() != 1 || results[0][0] != winnerId || results[0][1] != "10") {
            return Fail("the service credited " + std::to_string(results.size()) + " results");
        }
        // The goats' moves were stored for the tigers' player and the other way round.
        std::vector<std::string> goatMoves, tigerMoves;
        // The query orders by player and then by number, so each list comes out in the order its
        // side moved.
        for (const auto& e : events)
            (e[0] == tigerUser_ ? goatMoves : tigerMoves).push_back(e[1]);
        MatchRules replay;
        std::optional<Dormakel::Win> replayed;
        const size_t plies = goatMoves.size() + tigerMoves.size();
        // The goats begin and the sides take turns, so the two lists are woven together: ply 4 is
        // the goats' third move and ply 5 the tigers' third.
        for (size_t ply = 0; ply < plies; ++ply) {
            const bool goat = ply % 2 == 0;
            const std::vector<std::string>& list = goat ? goatMoves : tigerMoves;
            const size_t at = ply / 2;
            // Lists of unequal length run out here: with 5 goat moves and 3 tiger moves, ply 7
            // asks for a fourth tiger move. A move stored after the end of the match fails as
            // well.
            if (at >= list.size() || replayed) return Fail("the stored moves do not alternate");
            const auto move = Move::Decode(list[at]);
            if (!move || replay.Apply(goat ? Dormakel::GOAT : Dormakel::TIGER, *move) !=
                             MoveVerdict::Applied) {
                return Fail("stored move " + std::to_string(ply + 1) + " is illegal");
            }
            replayed = EndOf(replay);
        }
        // The replay alone would accept a record that stops early, so the number of moves is
        // compared with those played.
        if (static_cast<int>(plies) != report_.plies) {
            return Fail("the service stored " + std::to_string(plies) + " moves of " +
                        std::to_string(report_.plies));
        }
        // The service may have stored a result that its own moves do not give; this replay is the
        // check on that.
        if (!replayed || replayed->Winner != winner || replayed->Reason != reason) {
            return Fail("the stored moves give another result than the service's");
        }
        return true;
    }

    Shared& s_;
    int index_, attempt_;
    bool started_ = false;
    std::mt19937 rng_;
    // a_ makes the private game and b_ joins it. As members they are stopped with the match, also
    // when PlayThrough returns early.
    Headless a_, b_;
    std::string session_, goatUser_, tigerUser_;
    MatchReport report_;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // The one flag without a value, so it is handled before the next argument is taken.
        if (flag == "--keep") {
            o.keep = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        const double number = std::atof(value.c_str());
        if (flag == "--matches") {
            // Text that is not a number reads as 0 and is then raised to the lowest value, so
            // "--matches x" plays one match.
            o.matches = std::clamp(static_cast<int>(number), 1, 10000);
        } else if (flag == "--parallel") {
            o.parallel = std::clamp(static_cast<int>(number), 1, 64);
        } else if (flag == "--min-cut") {
            o.minCut = std::clamp(number, 0.0, 20.0);
        } else if (flag == "--max-cut") {
            o.maxCut = std::clamp(number, 0.0, 20.0);
        } else if (flag == "--gap-min") {
            o.gapMin = std::clamp(number, 0.5, 600.0);
        } else if (flag == "--gap-max") {
            o.gapMax = std::clamp(number, 0.5, 600.0);
        } else if (flag == "--seed") {
            o.seed = static_cast<unsigned>(number);
        } else if (flag == "--targets") {
            // The names are searched for in the text, so their order does not matter. With neither
            // of them the soak runs without cuts.
            o.cutBroker = value.find("broker") != std::string::npos;
            o.cutService = value.find("service") != std::string::npos;
        } else {
            return false;
        }
    }
    // A range whose lower end lies above its upper end would be invalid for the random draw.
    // "--min-cut 15" alone lifts the maximum from 10 to 15, and every cut lasts 15 s.
    o.maxCut = std::max(o.maxCut, o.minCut);
    o.gapMax = std::max(o.gapMax, o.gapMin);
    return true;
}

// One cut at a time until every match is over.
void Faults(Shared& s, FaultProxy& broker, FaultProxy& service) {
    // The fault thread has a generator of its own, so the drawn lengths and targets depend on the
    // seed and not on how the matches run.
    std::mt19937 rng(s.options.seed * 7919u + 1);
    const Options& o = s.options;
    // Sleeps in steps of 50 ms and looks at `done`, so the program does not wait out a long gap
    // after the last match.
    const auto sleepFor = [&](double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (!s.done && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    // The first cut comes after about half a normal gap, which lets it fall into the early part of
    // the matches.
    sleepFor(std::uniform_real_distribution<double>(o.gapMin / 2, o.gapMax / 2)(rng));
    while (!s.done && (o.cutBroker || o.cutService)) {
        // With both targets allowed each cut draws one of them evenly; with one allowed nothing is
        // drawn.
        const bool onService = o.cutService && (!o.cutBroker || rng() % 2 == 0);
        const double length = std::uniform_real_distribution<double>(o.minCut, o.maxCut)(rng);
        const auto span = std::chrono::milliseconds(static_cast<int64_t>(length * 1000));
        const Clock::time_point start = Clock::now();
        const int64_t cut = (onService ? service : broker).Outage(span);
        {
            std::lock_guard lock(s.mutex);
            // Play reads this list under the same mutex to count the cuts that a match went
            // through.
            s.cuts.push_back({start, start + span, onService});
        }
        std::printf("cut %-7s %5.2f s, %lld connections\n", onService ? "service" : "broker",
                    length, static_cast<long long>(cut));
        std::fflush(stdout);
        // The wait covers the cut itself and then the quiet gap: 3 s of cut and 15 s of gap make
        // 18 s.
        sleepFor(length + std::uniform_real_distribution<double>(o.gapMin, o.gapMax)(rng));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: online_soak_bench [--matches N] [--parallel P] [--min-cut S] "
                     "[--max-cut S] [--gap-min S] [--gap-max S] [--targets broker,service] "
                     "[--seed N] [--keep]\n");
        return 2;
    }
    // The programs are looked for beside this one through its real path, so the working directory
    // does not matter.
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    Shared s;
    s.options = o;
    s.dormakel = (bin / "dormakel").string();
    const std::string server = (bin / "dormakel-server").string();
    const std::string services = DORMAKEL_SOURCE_DIR "/tools/services.sh";
    // mkdtemp writes the chosen name into this array, so it must be a writable copy and not a
    // literal.
    char pattern[] = "/tmp/dormakel-soak-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    s.dir = pattern;
    const std::string svc = s.dir + "/services";

    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // The soft limit on open files goes up to the hard one. Pipes and proxied connections of many
    // matches add up, and the programs started from here inherit the limit.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    // Stays 1 unless the run reaches its end with all matches in order.
    int status = 1;
    {
        const std::string serverEnv = "DORMAKEL_SERVER=" + server;
        if (RunScript({"/bin/bash", services, "start", svc}, {serverEnv, "DORMAKEL_NO_SERVER=1"}) !=
            0) {
            std::fprintf(stderr, "the broker did not start\n");
            return 1;
        }
        int brokerPort = 0;
        // The script leaves the broker's port in a file; it is needed now, because the service is
        // to be given the proxy's port instead.
        std::ifstream(svc + "/broker.port") >> brokerPort;
        FaultProxy broker(brokerPort);
        if (RunScript({"/bin/bash", services, "start", svc},
                      {serverEnv, "DORMAKEL_NO_SERVER=0",
                       "DORMAKEL_SERVICE_BROKER_PORT=" + std::to_string(broker.port())}) != 0) {
            std::fprintf(stderr, "the service did not start\n");
            // From here on each early return first stops what the script has already started.
            RunScript({"/bin/bash", services, "stop", svc}, {});
            return 1;
        }
        std::string error;
        const auto direct = bench::ReadServiceSettings(svc, error);
        if (!direct) {
            std::fprintf(stderr, "%s\n", error.c_str());
            RunScript({"/bin/bash", services, "stop", svc}, {});
            return 1;
        }
        s.direct = *direct;
        // The service's port is known only after its start, so this proxy is the last piece to be
        // made.
        FaultProxy service(direct->http_port);
        {
            std::ifstream in(svc + "/client.json");
            // The clients' settings are a copy of the generated ones with only the two addresses
            // turned to the proxies, so everything else stays as the script wrote it.
            json config = json::parse(in);
            config["base_url"] = "https://127.0.0.1:" + std::to_string(service.port());
            config["broker_port"] = broker.port();
            s.config = s.dir + "/client-proxied.json";
            // The temporary stream closes at the end of this statement, so the file is complete
            // before a client reads it.
            std::ofstream(s.config) << config.dump(2);
        }
        std::printf(
            "online soak: %d matches, %d at once, cuts of %.1f-%.1f s of the %s, gaps of "
            "%.0f-%.0f s; folder %s\n",
            o.matches, o.parallel, o.minCut, o.maxCut,
            o.cutBroker && o.cutService ? "broker or the service"
            : o.cutService              ? "service"
                                        : "broker",
            o.gapMin, o.gapMax, s.dir.c_str());
        std::fflush(stdout);

        const Clock::time_point start = Clock::now();
        std::thread faults([&] { Faults(s, broker, service); });
        std::atomic<int> next{0}, setupRetries{0};
        std::mutex reportMutex;
        // Given its full size before the threads start, so each result has its place by match
        // number whatever the order of finishing.
        std::vector<MatchReport> reports(static_cast<size_t>(o.matches));
        std::vector<std::thread> players;
        for (int p = 0; p < std::min(o.parallel, o.matches); ++p) {
            players.emplace_back([&] {
                // Each thread takes the next free number, so a thread with short matches plays
                // more of them and no match is played twice.
                for (int i = next++; i < o.matches; i = next++) {
                    MatchReport r;
                    for (int attempt = 0; attempt < kSetupTries; ++attempt) {
                        r = Match(s, i, attempt).Play();
                        // Only a refused set-up is tried again. A match that began and failed
                        // leaves the loop with its error, and after kSetupTries the last refusal
                        // stands as the result.
                        if (!r.setupFailed) break;
                        ++setupRetries;
                        std::printf("match %3d set up again: %s\n", i + 1, r.error.c_str());
                        std::this_thread::sleep_for(std::chrono::seconds(2));
                    }
                    // The lock also covers the printing, so the result lines of two matches do not
                    // mix.
                    std::lock_guard lock(reportMutex);
                    reports[static_cast<size_t>(i)] = r;
                    std::printf(
                        "match %3d %s  %3d plies  winner %d reason %d  %d cuts  %d slow  "
                        "%.1f s%s%s\n",
                        i + 1, r.ok ? "ok  " : "FAIL", r.plies, r.winner, r.reason, r.cutsSeen,
                        r.slowDeliveries, r.seconds, r.ok ? "" : "  ", r.error.c_str());
                    std::fflush(stdout);
                }
            });
        }
        for (std::thread& t : players)
            t.join();
        // Set once all players are done; the fault thread then leaves its sleep within one step.
        s.done = true;
        // After this join nothing adds to s.cuts, so the totals below read it without the mutex.
        faults.join();
        const double wall = Seconds(Clock::now() - start);

        int ok = 0, plies = 0, slow = 0, withCuts = 0;
        int ends[6] = {};
        std::vector<double> lengths;
        for (const MatchReport& r : reports) {
            ok += r.ok;
            plies += r.plies;
            slow += r.slowDeliveries;
            withCuts += r.cutsSeen > 0;
            // Only matches in order are counted by reason, and the range test keeps the index
            // inside the array.
            if (r.ok && r.reason >= 0 && r.reason < 6) ++ends[r.reason];
            lengths.push_back(r.seconds);
        }
        int brokerCuts = 0, serviceCuts = 0;
        double cutSeconds = 0;
        for (const Cut& c : s.cuts) {
            (c.service ? serviceCuts : brokerCuts) += 1;
            // Adds up the planned lengths, so a cut still running at the end counts in full.
            cutSeconds += Seconds(c.end - c.start);
        }
        const FaultProxy::Stats bs = broker.GetStats(), ss = service.GetStats();
        std::printf(
            "\n%d of %d matches ended with one result agreed by both clients, the rules "
            "and the service (five captures %d, tigers trapped %d); %d plies, %d of them "
            "shown more than 2 s after the move\n",
            ok, o.matches, ends[Dormakel::FIVE_GOATS_KILLED], ends[Dormakel::TRAPPED_TIGERS], plies,
            slow);
        std::printf(
            "cuts: %d of the broker, %d of the service, %.0f s in all; %d matches saw at "
            "least one; connections reset: broker %lld, service %lld\n",
            brokerCuts, serviceCuts, cutSeconds, withCuts, static_cast<long long>(bs.cut),
            static_cast<long long>(ss.cut));
        std::printf(
            "match wall time: median %.1f s, max %.1f s; the whole soak %.0f s; %d set-ups "
            "refused during a cut and made again\n",
            bench::Quantile(lengths, 0.5), bench::Quantile(lengths, 1.0), wall,
            setupRetries.load());
        status = ok == o.matches ? 0 : 1;
        // The services stop while both proxies still exist, as these are destroyed only at the end
        // of this block.
        RunScript({"/bin/bash", services, "stop", svc}, {});
    }
    // The folder with the stores and the clients' error output goes only after a full success; a
    // failed run keeps it for study, with or without --keep.
    if (!o.keep && status == 0) {
        fs::remove_all(s.dir);
    } else {
        std::printf("kept %s\n", s.dir.c_str());
    }
    return status;
}
