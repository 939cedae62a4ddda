#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// How a request ended. A timeout is a connection failure, so callers need no extra branch.
enum class HttpOutcome { Success, ConnectionFailure, HttpError, DataProcessingFailure };

const char* HttpOutcomeName(HttpOutcome outcome);

struct HttpResult {
    HttpOutcome outcome = HttpOutcome::ConnectionFailure;
    long status = 0;  // the HTTP status; 0 when none arrived
    // The response text, kept only when a whole response arrived (Success, HttpError).
    std::string body;
    // What went wrong, for the log. Never holds a request header or a body.
    std::string error;
};

struct HttpOptions {
    std::string ca_file;  // certificates to trust instead of the system store; empty: system store
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{30'000};
};

// One HTTPS request. It runs on a worker thread that counts as background work, so headless
// virtual time waits for it; the caller polls IsDone() on the main thread (a routine's
// WaitUntil). The worker shares the request's state, never the caller: dropping a request in
// flight is safe and its answer is lost.
//
// The peer is always verified, only https is spoken and redirects are not followed, since the
// headers carry the API key and the user's token.
class HttpRequest {
  public:
    static constexpr size_t kMaxRequestBody = 64 * 1024;
    static constexpr size_t kMaxResponseBody = 1024 * 1024;

    static HttpRequest Get(std::string url);
    // Sets "Content-Type" as the first header.
    static HttpRequest Post(std::string url, std::string body, std::string content_type);

    HttpRequest(HttpRequest&&) noexcept;
    HttpRequest& operator=(HttpRequest&&) noexcept;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;
    ~HttpRequest();

    // Headers go out in the order set. Only before Send(); later calls are ignored.
    void SetHeader(std::string name, std::string value);
    void SetOptions(HttpOptions options);

    // Starts the transfer; only the first call counts. A request that cannot be sent as built
    // (a body over the cap, a line break in a header) finishes at once without touching the
    // network.
    void Send();
    bool IsDone() const;
    // IsDone() as a condition that holds its own share of the state, so it may outlive this
    // object (a routine's WaitUntil).
    std::function<bool()> DoneCondition() const;
    // The outcome; meaningful once IsDone().
    const HttpResult& Result() const;

  private:
    struct State;
    explicit HttpRequest(std::shared_ptr<State> state);
    static HttpResult Perform(const State& spec);  // on the worker
    std::shared_ptr<State> state_;
};

}  // namespace engine
