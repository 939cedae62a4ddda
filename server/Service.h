#pragma once

#include <functional>
#include <memory>
#include <string>

#include "server/Accounts.h"
#include "server/Analyses.h"
#include "server/Api.h"
#include "server/Leaderboards.h"
#include "server/Matchmaking.h"
#include "server/Presence.h"
#include "server/Relay.h"

namespace httplib {
struct Request;
}  // namespace httplib

namespace server {

// Largest request body taken, for every route; anything bigger is refused with 413.
inline constexpr size_t kMaxBodyBytes = 64 * 1024;

class Router;

// The form API (with the analysis of positions), the reset page and the privacy page over one store
// and one publisher.
class Service {
  public:
    Service(const Config& config, Store& store, Publisher& publisher, std::function<int64_t()> now);

    // Registers every route. Call before serving starts.
    void Install(Router& router);
    // The origin the reset links point to; known once the port is bound.
    void SetPublicUrl(std::string url) { ctx_.public_url = std::move(url); }
    const std::string& public_url() const { return ctx_.public_url; }
    // Where players' own broker logins are made; set before serving starts.
    void SetBrokerLogins(BrokerLogins* logins) { ctx_.broker_logins = logins; }

    Relay& relay() { return relay_; }
    Analyses& analyses() { return analyses_; }
    Presence& presence() { return presence_; }

  private:
    enum class Who;
    struct Route;
    void InstallApi(Router& router);
    void InstallPages(Router& router);
    // get-user-info, with the player's live match when there is one.
    Answer UserInfo(const Request& request);
    // The player named by "USER-ID" when "API-ACCESS-TOKEN" holds one of its tokens; without
    // `with_record` the caller's record holds its id alone.
    std::optional<Caller> Authenticate(const httplib::Request& req, bool with_record);
    // The request's token was ended by a newer sign-in of its account.
    bool SessionEnded(const httplib::Request& req);

    Context ctx_;
    Accounts accounts_;
    Matchmaking matchmaking_;
    Leaderboards leaderboards_;
    Relay relay_;
    Analyses analyses_;
    Presence presence_;
};

}  // namespace server
