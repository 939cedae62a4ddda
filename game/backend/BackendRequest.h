#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "engine/net/FormCodec.h"
#include "engine/net/HttpClient.h"
#include "engine/scene/Routine.h"
#include "game/backend/UserData.h"

namespace game {

// The four ways a finished backend request is handled, in the order they are decided.
enum class BackendOutcome {
    HttpError,  // an HTTP error status; the body is not read
    NoAnswer,   // no record: no connection, a timeout, an empty body or one that is not a record
    Success,    // a record with status 6
    Refused,    // a record with any other status; its message is for the player
};

const char* BackendOutcomeName(BackendOutcome outcome);

// The status that means success on every backend endpoint.
inline constexpr int kBackendOk = 6;

// Classifies a finished request and reads the body into `record` (left empty unless the
// outcome is Success or Refused). Every backend caller goes through this one rule.
template <typename Record>
BackendOutcome ClassifyAnswer(const engine::HttpResult& result, std::optional<Record>& record);

// One request to the backend, made inside a routine:
//
//   BackendRequest req = BackendRequest::Post(api.LOGIN_URL, fields, std::nullopt);
//   co_await req.Send();
//   std::optional<AuthorizeResponse> answer;
//   switch (req.Classify(answer)) { ... }
//
// Headers, in order: "Content-Type" (POST), "API-KEY", and with a user record "USER-ID" and
// "API-ACCESS-TOKEN" (the token prefix, then the token). The API key, the token prefix and the
// CA file come from the configuration in force when the request is built. Without a configured
// API key nothing is sent and the request ends as no answer.
class BackendRequest {
  public:
    static BackendRequest Get(const std::string& url, const std::optional<UserData>& user);
    static BackendRequest Post(const std::string& url, const engine::form::Fields& fields,
                               const std::optional<UserData>& user);

    // Starts the request; the wait ends in a later frame, once it has finished. Only the first
    // call sends.
    engine::WaitUntil Send();
    bool IsDone() const;
    const engine::HttpResult& Result() const;

    template <typename Record>
    BackendOutcome Classify(std::optional<Record>& record) const {
        return ClassifyAnswer(Result(), record);
    }

    // For tests that cannot wait the full time-outs.
    void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total);

  private:
    explicit BackendRequest(engine::HttpRequest http, const std::optional<UserData>& user);

    engine::HttpRequest http_;
    engine::HttpOptions options_;
    std::optional<engine::HttpResult> not_sent_;
    bool warned_ = false;
};

namespace backend_detail {
// Logs a non-empty body that is not a readable record (its name only, never the text).
void NoteUnreadable(const engine::HttpResult& result, const char* record_name);
}  // namespace backend_detail

template <typename Record>
BackendOutcome ClassifyAnswer(const engine::HttpResult& result, std::optional<Record>& record) {
    record.reset();
    if (result.outcome == engine::HttpOutcome::HttpError) return BackendOutcome::HttpError;
    // Whatever else the class, the body decides: a failed transfer keeps none.
    record = Record::FromJson(result.body);
    if (!record) {
        backend_detail::NoteUnreadable(result, Record::kRecordName);
        return BackendOutcome::NoAnswer;
    }
    return record->status == kBackendOk ? BackendOutcome::Success : BackendOutcome::Refused;
}

}  // namespace game
