/*
 * Carries out one HTTPS transfer on a background job and hands its outcome to a polling caller.
 * Get or Post builds a shared State, the setters fill it, and Send checks it and starts a job that
 * runs Perform with libcurl. The job stores the result and then sets the done flag with release
 * order; IsDone and Result read that flag with acquire order, which makes the result visible
 * without a lock. After Send the setters do nothing, because the worker reads the same State.
 */
#include "engine/net/HttpClient.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "engine/core/BackgroundJobs.h"

namespace engine {

struct HttpRequest::State {
    // Written on the main thread before Send(), read by the worker after it.
    std::string method;
    std::string url;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    HttpOptions options;
    // Set by the first Send() even when the request is refused, so a request object is good for
    // one attempt.
    bool sent = false;
    // Written by the worker before `done` is set, read by the main thread after.
    HttpResult result;
    std::atomic<bool> done{false};
};

namespace {

// Global setup has to be finished before a worker creates its first handle, so Send() calls this
// before starting the job.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HasLineBreak(const std::string& text) {
    // The explicit length 3 keeps the NUL in the search set. A NUL matters too: headers reach curl
    // as C strings and would be cut off there.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

struct BodySink {
    std::string text;
    bool too_large = false;
};

// curl calls this once for each chunk that arrives. Returning fewer bytes than were offered aborts
// the transfer. A body of exactly 1048576 bytes still fits; one more byte sets too_large.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t bytes = size * count;
    if (sink->text.size() + bytes > HttpRequest::kMaxResponseBody) {
        sink->too_large = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    sink->text.append(data, bytes);
    return bytes;
}

HttpResult Failure(HttpOutcome outcome, std::string error) {
    HttpResult result;
    result.outcome = outcome;
    result.error = std::move(error);
    return result;
}

HttpOutcome OutcomeOf(CURLcode code) {
    switch (code) {
        case CURLE_WRITE_ERROR:
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_OUT_OF_MEMORY:
            return HttpOutcome::DataProcessingFailure;
        default:
            // Resolving, connecting, TLS, timeouts, a refused scheme, a peer that hung up.
            return HttpOutcome::ConnectionFailure;
    }
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// Blocks until the transfer ends, so it runs on the worker. It reads only the spec, which the
// job's share of the State keeps alive throughout.
HttpResult HttpRequest::Perform(const State& spec) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return Failure(HttpOutcome::ConnectionFailure, "could not create a transfer");
    CURL* h = curl.get();

    char error_text[CURL_ERROR_SIZE] = {};
    BodySink sink;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_URL, spec.url.c_str());
    // Keeps curl from using signals for timeouts, which would not work with transfers on several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!spec.options.ca_file.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, spec.options.ca_file.c_str());
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(spec.options.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(spec.options.total_timeout.count()));
    // Stops a response whose announced length is over the cap before its body is read; CollectBody
    // catches those that announce none.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(HttpRequest::kMaxResponseBody));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    curl_slist* list = nullptr;
    for (const auto& [name, value] : spec.headers) {
        // "Name;" is curl's way to send a header with an empty value; "Name:" would drop it.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    list = curl_slist_append(list, "Expect:");
    // curl keeps a pointer to the list rather than a copy, so the list must live until
    // curl_easy_perform returns.
    const std::unique_ptr<curl_slist, SlistDeleter> headers(list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    if (spec.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The explicit size lets a body hold NUL bytes. curl does not copy the POSTFIELDS data
        // either; it stays in spec.body.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(spec.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, spec.body.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode code = curl_easy_perform(h);
    HttpResult result;
    // Read before the code is checked, so a transfer that breaks off after the status line still
    // reports its status.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    if (code == CURLE_OK) {
        // Redirects are not followed, so a 302 ends as Success with status 302; callers that need
        // a 2xx must look at the status.
        result.outcome = result.status >= 400 ? HttpOutcome::HttpError : HttpOutcome::Success;
        if (result.outcome == HttpOutcome::HttpError) {
            result.error = "HTTP status " + std::to_string(result.status);
        }
        result.body = std::move(sink.text);
        return result;
    }
    result.outcome = OutcomeOf(code);
    // Both ways of hitting the cap get the same message. The partial text in the sink is dropped,
    // so a body is never a truncated one.
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        result.outcome = HttpOutcome::DataProcessingFailure;
        result.error = "the response is larger than " +
                       std::to_string(HttpRequest::kMaxResponseBody) + " bytes";
        return result;
    }
    // curl's texts name the host and port at most, never the path or a header.
    result.error = curl_easy_strerror(code);
    if (error_text[0] != '\0') result.error += std::string(": ") + error_text;
    return result;
}

const char* HttpOutcomeName(HttpOutcome outcome) {
    switch (outcome) {
        case HttpOutcome::Success:
            return "success";
        case HttpOutcome::ConnectionFailure:
            return "connection failure";
        case HttpOutcome::HttpError:
            return "HTTP error";
        case HttpOutcome::DataProcessingFailure:
            return "data-processing failure";
    }
    return "unknown";
}

HttpRequest::HttpRequest(std::shared_ptr<State> state) : state_(std::move(state)) {}
HttpRequest::HttpRequest(HttpRequest&&) noexcept = default;
HttpRequest& HttpRequest::operator=(HttpRequest&&) noexcept = default;
HttpRequest::~HttpRequest() = default;

HttpRequest HttpRequest::Get(std::string url) {
    auto state = std::make_shared<State>();
    state->method = "GET";
    state->url = std::move(url);
    return HttpRequest(std::move(state));
}

HttpRequest HttpRequest::Post(std::string url, std::string body, std::string content_type) {
    auto state = std::make_shared<State>();
    state->method = "POST";
    state->url = std::move(url);
    state->body = std::move(body);
    // Stored like any other header, so a later SetHeader("Content-Type", ...) adds a second entry
    // instead of replacing this one.
    state->headers.emplace_back("Content-Type", std::move(content_type));
    return HttpRequest(std::move(state));
}

void HttpRequest::SetHeader(std::string name, std::string value) {
    if (!state_ || state_->sent) return;
    state_->headers.emplace_back(std::move(name), std::move(value));
}

void HttpRequest::SetOptions(HttpOptions options) {
    if (!state_ || state_->sent) return;
    state_->options = std::move(options);
}

void HttpRequest::Send() {
    if (!state_ || state_->sent) return;
    State& s = *state_;
    s.sent = true;
    // For outcomes settled without a worker. It keeps the worker's order, result first and done
    // last, so pollers see no difference.
    auto finish_now = [&s](HttpOutcome outcome, std::string error) {
        s.result = Failure(outcome, std::move(error));
        s.done.store(true, std::memory_order_release);
    };
    if (s.body.size() > kMaxRequestBody) {
        finish_now(HttpOutcome::DataProcessingFailure,
                   "the request body is larger than " + std::to_string(kMaxRequestBody) + " bytes");
        return;
    }
    // Checked here rather than in SetHeader(), so the content type given to Post() is covered as
    // well.
    for (const auto& [name, value] : s.headers) {
        // A line break would let a stored value add headers of its own.
        if (name.empty() || HasLineBreak(name) || HasLineBreak(value)) {
            finish_now(HttpOutcome::DataProcessingFailure,
                       "a request header is empty or holds a line break");
            return;
        }
    }
    InitCurlOnce();
    // The job holds its own shared_ptr, so State outlives an HttpRequest that is destroyed or
    // moved from during the transfer.
    const bool started = BackgroundJobs::Start("http request", [state = state_] {
        state->result = Perform(*state);
        state->done.store(true, std::memory_order_release);
    });
    if (!started) finish_now(HttpOutcome::ConnectionFailure, "could not start the request");
}

bool HttpRequest::IsDone() const {
    // A moved-from request counts as done, so a wait on it ends; one that was never sent stays not
    // done.
    return !state_ || state_->done.load(std::memory_order_acquire);
}

std::function<bool()> HttpRequest::DoneCondition() const {
    if (!state_) return [] { return true; };
    return [state = state_] { return state->done.load(std::memory_order_acquire); };
}

// Before completion, or without a State, this gives a fixed "no request" failure, so check
// IsDone() first. Otherwise the reference points into the State and must not be used after the
// last share of it is gone.
const HttpResult& HttpRequest::Result() const {
    static const HttpResult kNone = Failure(HttpOutcome::ConnectionFailure, "no request");
    if (!state_ || !state_->done.load(std::memory_order_acquire)) return kNone;
    return state_->result;
}

}  // namespace engine
