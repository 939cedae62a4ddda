#include "game/online/MatchOutbox.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/DormakelAPI.h"
#include "game/backend/Responses.h"

namespace game {

namespace {
// Enough for a request that hangs: the next event waits for this one.
constexpr std::chrono::seconds kSendConnectTimeout{10};
constexpr std::chrono::seconds kSendTotalTimeout{20};
}  // namespace

MatchOutbox& MatchOutbox::Of(engine::Runtime& runtime) {
    if (MatchOutbox* outbox = runtime.FindComponent<MatchOutbox>()) return *outbox;
    engine::GameObject* object = runtime.CreateObject("MatchOutbox");
    MatchOutbox& outbox = object->AddComponent<MatchOutbox>();
    runtime.DontDestroyOnLoad(object);
    return outbox;
}

void MatchOutbox::Send(std::string msg_type, std::string msg_content, UserData user) {
    StartRoutine(Deliver(std::move(msg_type), std::move(msg_content), std::move(user), queued_++));
}

engine::Routine MatchOutbox::Deliver(std::string msg_type, std::string msg_content, UserData user,
                                     uint64_t ticket) {
    if (ticket != done_) {
        co_await engine::WaitUntil{[this, ticket] { return done_ == ticket; }};
    }
    BackendRequest request =
        BackendRequest::Post(DormakelAPI::Current().SEND_GAME_MSG,
                             {{"msg_type", msg_type}, {"msg_content", msg_content}}, user);
    request.SetTimeouts(kSendConnectTimeout, kSendTotalTimeout);
    co_await request.Send();
    // The answer changes nothing here; a refusal is worth a line in the log.
    std::optional<ChalResponse> answer;
    const BackendOutcome outcome = request.Classify(answer);
    if (outcome != BackendOutcome::Success) {
        engine::Log::Warning("send-game-msg " + msg_type + ": " + BackendOutcomeName(outcome) +
                             (answer ? " (" + answer->msg + ")" : ""));
    }
    ++done_;
}

nlohmann::json MatchOutbox::Inspect() const {
    return {{"queued", queued_}, {"sent", done_}};
}

}  // namespace game
