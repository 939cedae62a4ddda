/*
 * Posts match events to the backend strictly one after another, each in a coroutine of its own.
 * Send numbers the event with a ticket; its coroutine sleeps until `done_` equals that ticket,
 * posts until an answer comes or time runs out, and then raises `done_`, which wakes the next. The
 * same two counters tell QuitAfter how much is still pending.
 */
#include "game/online/MatchOutbox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/runtime/Runtime.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/DormakelAPI.h"
#include "game/backend/Responses.h"
#include "game/online/MatchMessages.h"

namespace game {

namespace {
// Nothing came back: no connection, refused, timed out, or the service went while answering.
bool Unanswered(const engine::HttpResult& result) {
    return result.outcome == engine::HttpOutcome::ConnectionFailure;
}
}  // namespace

// Looks for an existing component first, so later calls share the same queue and counters.
MatchOutbox& MatchOutbox::Of(engine::Runtime& runtime) {
    if (MatchOutbox* outbox = runtime.FindComponent<MatchOutbox>()) return *outbox;
    engine::GameObject* object = runtime.CreateObject("MatchOutbox");
    MatchOutbox& outbox = object->AddComponent<MatchOutbox>();
    runtime.DontDestroyOnLoad(object);
    return outbox;
}

void MatchOutbox::Send(std::string msg_type, std::string msg_content, UserData user) {
    // The ticket is the count before the increase, so the first event has 0 and matches the
    // initial `done_`; the third has 2 and waits until two are finished.
    StartRoutine(Deliver(std::move(msg_type), std::move(msg_content), std::move(user), queued_++));
}

void MatchOutbox::SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    connectTimeout_ = connect;
    totalTimeout_ = total;
}

// Gives the same key each time for a ticket within a run, as the nonce is drawn once on first use.
// Nonce 0xff and ticket 3 give "00000000000000ff-3".
std::string MatchOutbox::KeyFor(uint64_t ticket) {
    if (runNonce_.empty()) {
        // Not the run's seeded source: a seeded run repeated must not make the same keys.
        std::random_device device;
        const uint64_t nonce = (static_cast<uint64_t>(device()) << 32) ^ device();
        // Sixteen hex digits and the terminating zero.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(nonce));
        runNonce_ = text;
    }
    return runNonce_ + "-" + std::to_string(ticket);
}

engine::Routine MatchOutbox::Deliver(std::string msg_type, std::string msg_content, UserData user,
                                     uint64_t ticket) {
    if (ticket != done_) {
        co_await engine::WaitUntil{[this, ticket] { return done_ == ticket; }};
    }
    // Built once, outside the loop, so that every try carries the same key; a new key would make a
    // repeat count as a new event.
    const engine::form::Fields fields = {
        {"msg_type", msg_type}, {"msg_content", msg_content}, {"idem", KeyFor(ticket)}};
    float delay = kFirstRetryDelay;
    int64_t firstFailure = 0;
    for (;;) {
        BackendRequest request =
            BackendRequest::Post(DormakelAPI::Current().SEND_GAME_MSG, fields, user);
        request.SetTimeouts(connectTimeout_, totalTimeout_);
        co_await request.Send();
        if (!Unanswered(request.Result())) {
            if (match_messages::SignedInElsewhere(request.Result())) {
                // The token is kept rather than a flag, so a later sign-in with another token does
                // not count as ended.
                endedToken_ = user.api_access_token;
            }
            // The answer changes nothing here; a refusal is worth a line in the log.
            std::optional<ChalResponse> answer;
            const BackendOutcome outcome = request.Classify(answer);
            if (outcome != BackendOutcome::Success) {
                engine::Log::Warning("send-game-msg " + msg_type + ": " +
                                     BackendOutcomeName(outcome) +
                                     (answer ? " (" + answer->msg + ")" : ""));
            }
            if (firstFailure != 0) engine::Log::Info("send-game-msg " + msg_type + ": answered");
            break;
        }
        const int64_t now = runtime().UnixTimeNow();
        if (firstFailure == 0) {
            firstFailure = now;
            engine::Log::Warning("send-game-msg " + msg_type + ": no answer (" +
                                 request.Result().error + "); sent again until answered");
        }
        if (unansweredSince_ == 0) unansweredSince_ = now;
        // Tested only after a failed try, so the event can hold the queue longer than the limit by
        // one wait (at most 8 s times 1.25) and one request.
        if (now - firstFailure >= kGiveUpSeconds) {
            engine::Log::Warning("send-game-msg " + msg_type + ": no answer for " +
                                 std::to_string(kGiveUpSeconds) + " s; given up");
            break;
        }
        // Clients cut off together do not all come back in the same instant.
        co_await engine::WaitForSeconds{delay * engine::Random::Range(0.75f, 1.25f)};
        // The waits are 0.5, 1, 2, 4, 8 and then 8 seconds again; the random factor is not carried
        // into the doubling.
        delay = std::min(delay * 2, kMaxRetryDelay);
        ++retries_;
    }
    // Reached after an answer and after giving up alike. Without the increase of `done_` on both
    // ways, every later event would wait forever.
    unansweredSince_ = 0;
    ++done_;
}

void MatchOutbox::QuitWhenSent(float seconds) {
    StartRoutine(QuitAfter(seconds));
}

// Looks at the queue every tenth of a second and quits in either case; with nothing pending it
// quits without waiting.
engine::Routine MatchOutbox::QuitAfter(float seconds) {
    constexpr float kLook = 0.1f;
    for (float waited = 0; pending() > 0 && waited < seconds; waited += kLook) {
        co_await engine::WaitForSeconds{kLook};
    }
    if (pending() > 0) {
        engine::Log::Warning("closing with " + std::to_string(pending()) +
                             " match event(s) not answered");
    }
    runtime().Quit();
}

nlohmann::json MatchOutbox::Inspect() const {
    return {{"queued", queued_},
            {"sent", done_},
            {"retries", retries_},
            {"unansweredSince", unansweredSince_}};
}

}  // namespace game
