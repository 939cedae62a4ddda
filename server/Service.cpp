/*
 * Turns HTTP requests to the form API into calls of the service's parts, and their answers back
 * into JSON. InstallApi wraps each row of one route table in the same steps: API key, form
 * decoding with a UTF-8 check, sign-in where the row asks for it, then the handler. A refusal at
 * one step ends the request before the later ones run. The registered handlers point into this
 * Service, so it must outlive the serving of requests.
 */
#include "server/Service.h"

#include <httplib.h>

#include "engine/core/Log.h"
#include "server/Crypto.h"
#include "server/Router.h"
#include "server/Text.h"

namespace server {
namespace {

// Empty text fails, so a missing USER-ID header is turned down here as well.
bool IsDigits(const std::string& text, size_t max) {
    if (text.empty() || text.size() > max) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Empty text passes, so callers check the length first: both require exactly 64 characters after
// the token prefix.
bool IsLowerHex(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The returned function holds a reference to `target`, not a copy; here the targets are members of
// Service and live as long as it does.
template <typename T>
std::function<Answer(const Request&)> Bind(T& target, Answer (T::*method)(const Request&)) {
    return [&target, method](const Request& r) { return (target.*method)(r); };
}

void Send(const Answer& answer, httplib::Response& res) {
    res.status = answer.http_status;
    // Stored texts are checked on the way in; a stray byte still must not stop the answer.
    res.set_content(answer.body.dump(-1, ' ', false, Json::error_handler_t::replace),
                    "application/json");
}

}  // namespace

// Who may call a route: anyone with the API key, a signed-in player (its record read for the
// handler), or a signed-in player known by id alone, which saves the relay's routes a read.
enum class Service::Who { Anyone, Player, PlayerId };

// The char pointers refer to string literals, so the copy of a row that its handler keeps stays
// valid after the table is gone.
struct Service::Route {
    const char* method;
    const char* name;  // for log lines; the reset path is configuration and stays out of them
    std::string path;
    Who who;
    const char* text_key;  // "message" or "msg", as the endpoint's record names its text
    std::function<Answer(const Request&)> handle;
};

// ctx_ is declared before the parts in the class and so is built first, whatever the order written
// here. Relay, for one, keeps a reference to it, which is how a later SetPublicUrl or
// SetBrokerLogins reaches it.
Service::Service(const Config& config, Store& store, Publisher& publisher,
                 std::function<int64_t()> now)
    : ctx_{config, store, publisher, std::move(now), config.public_url},
      accounts_(ctx_),
      matchmaking_(ctx_),
      leaderboards_(ctx_),
      relay_(ctx_),
      analyses_(ctx_),
      presence_(ctx_) {}

void Service::Install(Router& router) {
    InstallApi(router);
    InstallPages(router);
}

void Service::InstallApi(Router& router) {
    const Route routes[] = {
        {"POST", "login", "/api/login", Who::Anyone, "message", Bind(accounts_, &Accounts::Login)},
        {"POST", "guest-login", "/api/guest-login", Who::Anyone, "message",
         Bind(accounts_, &Accounts::GuestLogin)},
        {"POST", "register", "/api/register", Who::Anyone, "message",
         Bind(accounts_, &Accounts::Register)},
        {"POST", "password reset", "/api/" + ctx_.config.reset_path, Who::Anyone, "message",
         Bind(accounts_, &Accounts::ForgotPassword)},
        {"GET", "get-user-info", "/api/get-user-info", Who::Player, "message",
         [this](const Request& r) { return UserInfo(r); }},
        {"POST", "update-profile", "/api/update-profile", Who::Player, "message",
         Bind(accounts_, &Accounts::UpdateProfile)},
        {"GET", "delete-account", "/api/delete-account", Who::Player, "message",
         Bind(accounts_, &Accounts::DeleteAccount)},
        {"GET", "leaderboards", "/api/leaderboards", Who::Player, "message",
         Bind(leaderboards_, &Leaderboards::Get)},
        {"GET", "auto-match", "/api/auto-match", Who::Player, "msg",
         Bind(matchmaking_, &Matchmaking::AutoMatch)},
        // The same with the side the player wishes for ("side").
        {"POST", "auto-match", "/api/auto-match", Who::Player, "msg",
         Bind(matchmaking_, &Matchmaking::AutoMatch)},
        {"POST", "create-private-game", "/api/create-private-game", Who::Player, "message",
         Bind(matchmaking_, &Matchmaking::CreatePrivate)},
        {"POST", "join-private-game", "/api/join-private-game", Who::Player, "msg",
         Bind(matchmaking_, &Matchmaking::JoinPrivate)},
        {"POST", "send-game-msg", "/api/send-game-msg", Who::PlayerId, "msg",
         Bind(relay_, &Relay::Handle)},
        {"POST", "match-events", "/api/match-events", Who::PlayerId, "msg",
         Bind(relay_, &Relay::CatchUp)},
        {"POST", "analyse", "/api/analyse", Who::Player, "message",
         Bind(analyses_, &Analyses::Analyse)},
        {"POST", "match-state", "/api/match-state", Who::PlayerId, "msg",
         Bind(relay_, &Relay::MatchState)},
    };

    for (const Route& route : routes) {
        // `route` is captured by value because the table is a local array that ends with
        // InstallApi, while the handler is called long after.
        auto serve = [this, route](const httplib::Request& req, httplib::Response& res) {
            // `why` goes to the log and `text` to the player, so the log can be exact while the
            // answer stays general.
            const auto refuse = [&](int code, const char* why, const char* text) {
                LogRefusal(route.name, why);
                Answer answer = Reply(code, route.text_key, text);
                answer.http_status = code;
                Send(answer, res);
            };
            // Checked first, so a request without the key costs no decoding and no read of the
            // store.
            if (!crypto::SecretEquals(req.get_header_value("API-KEY"), ctx_.config.api_key)) {
                return refuse(401, "wrong or missing API key", "Unauthorized.");
            }
            Request request;
            request.address = req.remote_addr;
            // Query parameters are not read here: a GET handler gets no form fields from this
            // step.
            if (std::string_view(route.method) == "POST") {
                auto fields = engine::form::Decode(req.body);
                if (!fields) return refuse(400, "malformed percent-encoding", "Bad request.");
                // One check for every route: texts reach the store, the broker and JSON
                // answers, which all need well-formed UTF-8.
                for (const auto& [key, value] : *fields) {
                    // This asks whether there is a length, not whether it is above zero: an empty
                    // value has length 0 and passes, malformed UTF-8 has none and is refused.
                    if (!text::Utf16Length(key) || !text::Utf16Length(value)) {
                        return refuse(400, "a text that is not UTF-8", "Bad request.");
                    }
                }
                request.form = std::move(*fields);
            }
            // Covers sign-in as well as the handler, so a storage failure in either gives 503.
            // Other exceptions pass through to Router::Dispatch, which answers 500.
            try {
                if (route.who != Who::Anyone) {
                    // For Who::PlayerId the caller's record holds the id and nothing else from the
                    // store; a handler that needs more of it must be listed as Who::Player.
                    request.caller = Authenticate(req, route.who == Who::Player);
                    // Asked only after sign-in failed, so a request with a live token does not pay
                    // for this second lookup.
                    if (!request.caller && SessionEnded(req)) {
                        // A status of its own: the game says where the session went.
                        LogRefusal(route.name, "session ended by a sign-in elsewhere");
                        Answer answer = Reply(game::protocol::kSignedInElsewhere, route.text_key,
                                              "Signed in on another device.");
                        // The HTTP status is set apart from the protocol's code given to Reply:
                        // HTTP sees a plain 401, and the game tells the cases apart by the body.
                        answer.http_status = 401;
                        return Send(answer, res);
                    }
                    if (!request.caller) {
                        return refuse(401, "unknown user or wrong access token",
                                      "Please sign in again.");
                    }
                }
                Send(route.handle(request), res);
            } catch (const StoreError& e) {
                // The store's own words go to the log alone; the player gets a general text.
                engine::Log::Error(std::string(route.name) + ": storage failure: " + e.what());
                refuse(503, "storage unavailable", "Please try again later.");
            }
        };
        // Add leaves serves_head false, so HEAD on a GET route such as /api/auto-match gets 405
        // instead of running a handler that changes state.
        router.Add(route.method, route.path, route.name, serve);
    }
}

Answer Service::UserInfo(const Request& request) {
    Answer answer = accounts_.UserInfo(request);
    // A game that starts again after a crash or a closed window offers the way back.
    if (answer.body.value("status", 0) == 6) {
        // The caller is set here because get-user-info is a Who::Player route. The lookup can also
        // decide a match whose turn has run out, so this GET may write to the store.
        if (const auto live = relay_.LiveMatchOf(request.caller->user.id)) {
            answer.body["live_session"] = *live;
        }
    }
    return answer;
}

bool Service::SessionEnded(const httplib::Request& req) {
    const std::string access = req.get_header_value("API-ACCESS-TOKEN");
    const std::string& prefix = ctx_.config.token_prefix;
    // Must come before substr, which throws when its start lies beyond the end of the text, as
    // with a missing header and a prefix that is not empty.
    if (access.size() != prefix.size() + 64) return false;
    const std::string token = access.substr(prefix.size());
    return IsLowerHex(token) && ctx_.store.WasReplaced(crypto::TokenDigest(token));
}

std::optional<Caller> Service::Authenticate(const httplib::Request& req, bool with_record) {
    const std::string userId = req.get_header_value("USER-ID");
    const std::string access = req.get_header_value("API-ACCESS-TOKEN");
    const std::string& prefix = ctx_.config.token_prefix;
    // The length must fit exactly: with a prefix of 4 characters the header has 68. This also
    // keeps both substr calls below within the text.
    if (!IsDigits(userId, 20) || access.size() != prefix.size() + 64) return std::nullopt;
    if (!crypto::SecretEquals(std::string_view(access).substr(0, prefix.size()), prefix)) {
        return std::nullopt;
    }
    std::string token = access.substr(prefix.size());
    if (!IsLowerHex(token)) return std::nullopt;
    // The store is asked with the token's digest, not the token itself.
    const auto owner =
        ctx_.store.UseToken(crypto::TokenDigest(token), ctx_.now(), kTokenIdleSeconds);
    // A valid token is not enough: it must belong to the user the request names. Ids are compared
    // as text, so "07" does not match "7".
    if (!owner || *owner != userId) return std::nullopt;
    if (!with_record) {
        // A player's tokens go with the account in one transaction: a live token names one.
        UserRecord user;
        user.id = userId;
        // The caller's token is kept without the prefix.
        return Caller{std::move(user), std::move(token)};
    }
    auto user = ctx_.store.FindUserById(userId);
    // The account may have been deleted since the token was looked up; the caller then counts as
    // not signed in.
    if (!user) return std::nullopt;
    return Caller{std::move(*user), std::move(token)};
}

}  // namespace server
