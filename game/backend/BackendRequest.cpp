/*
 * Builds one HTTP request to the backend with its headers, sends it from a routine and gives back
 * its result for classification. The constructor fixes the headers and may prepare a ready-made
 * failure, which Send, IsDone and Result check before they turn to the real request. A caller
 * builds with Get or Post, may change the time-outs, then awaits Send before it reads the result.
 */
#include "game/backend/BackendRequest.h"

#include "engine/core/Log.h"
#include "game/backend/DormakelAPI.h"
#include "game/config/Config.h"

namespace game {

const char* BackendOutcomeName(BackendOutcome outcome) {
    switch (outcome) {
        case BackendOutcome::HttpError:
            return "HTTP error";
        case BackendOutcome::NoAnswer:
            return "no answer";
        case BackendOutcome::Success:
            return "success";
        case BackendOutcome::Refused:
            return "refused";
    }
    return "unknown";
}

namespace backend_detail {
void NoteUnreadable(const engine::HttpResult& result, const char* record_name) {
    // A request that got no connection has no body; that is an ordinary outcome, so only text that
    // was received but not understood is logged.
    if (result.body.empty()) return;
    engine::Log::Warning(std::string("backend answer (HTTP ") + std::to_string(result.status) +
                         ", " + std::to_string(result.body.size()) + " bytes) cannot be read as " +
                         record_name + "; taken as no answer");
}
}  // namespace backend_detail

BackendRequest::BackendRequest(engine::HttpRequest http, const std::optional<UserData>& user)
    : http_(std::move(http)) {
    const DormakelAPI api = DormakelAPI::Current();
    options_.ca_file = Config::Get().ca_file;
    // The failure is stored rather than thrown, so callers handle a missing key in the same switch
    // as a lost connection.
    if (api.API_KEY.empty()) {
        engine::HttpResult result;
        result.outcome = engine::HttpOutcome::ConnectionFailure;
        result.error = "the backend's API key is not configured";
        not_sent_ = std::move(result);
    }
    http_.SetHeader("API-KEY", api.API_KEY);
    if (user) {
        http_.SetHeader("USER-ID", user->user_id);
        http_.SetHeader("API-ACCESS-TOKEN", api.TOKEN_PREFIX + user->api_access_token);
    }
}

BackendRequest BackendRequest::Get(const std::string& url, const std::optional<UserData>& user) {
    return BackendRequest(engine::HttpRequest::Get(url), user);
}

BackendRequest BackendRequest::Post(const std::string& url, const engine::form::Fields& fields,
                                    const std::optional<UserData>& user) {
    return BackendRequest(
        engine::HttpRequest::Post(url, engine::form::Join(fields), DormakelAPI::kFormContentType),
        user);
}

void BackendRequest::SetTimeouts(std::chrono::milliseconds connect,
                                 std::chrono::milliseconds total) {
    options_.connect_timeout = connect;
    options_.total_timeout = total;
}

engine::WaitUntil BackendRequest::Send() {
    if (not_sent_) {
        if (!warned_) engine::Log::Warning("backend request not sent: " + not_sent_->error);
        warned_ = true;
        // A condition that is already true lets the awaiting routine go on without any traffic.
        return engine::WaitUntil{[] { return true; }};
    }
    // Options are handed over only now, so that a SetTimeouts call made after construction still
    // counts; one made after Send has no effect on the request.
    http_.SetOptions(options_);
    http_.Send();
    return engine::WaitUntil{http_.DoneCondition()};
}

bool BackendRequest::IsDone() const {
    return not_sent_.has_value() || http_.IsDone();
}

const engine::HttpResult& BackendRequest::Result() const {
    // The reference points into this object, so it must not be kept longer than the request.
    return not_sent_ ? *not_sent_ : http_.Result();
}

}  // namespace game
