/*
 * Turns the configuration into complete endpoint URLs and header values. Current() reads the
 * configuration in force on each call, while an object already built keeps the values it was built
 * with.
 */
#include "game/backend/DormakelAPI.h"

#include "game/config/Config.h"

namespace game {

namespace {
// Drops every trailing slash, since each path below starts with its own: "host//" becomes "host".
std::string Origin(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}
}  // namespace

// BASE_URL has to stay declared before the URLs in the header: members are initialised in
// declaration order, and the URLs are built from it.
DormakelAPI::DormakelAPI(const Config& config)
    : BASE_URL(Origin(config.base_url)),
      LOGIN_URL(BASE_URL + "/api/login"),
      GUEST_LOGIN(BASE_URL + "/api/guest-login"),
      REGISTER_URL(BASE_URL + "/api/register"),
      USER_INFO_REQUEST(BASE_URL + "/api/get-user-info"),
      AUTOMATCH_REQUEST(BASE_URL + "/api/auto-match"),
      UPDATE_PROFILE(BASE_URL + "/api/update-profile"),
      LEADERBOARDS(BASE_URL + "/api/leaderboards"),
      CREATE_PRIVATE_GAME(BASE_URL + "/api/create-private-game"),
      JOIN_PRIVATE_GAME(BASE_URL + "/api/join-private-game"),
      FORGOT_PASSWORD(BASE_URL + "/api/" + config.forgot_password_path),
      DELETE_ACCOUNT(BASE_URL + "/api/delete-account"),
      SEND_GAME_MSG(BASE_URL + "/api/send-game-msg"),
      MATCH_EVENTS(BASE_URL + "/api/match-events"),
      ANALYSE(BASE_URL + "/api/analyse"),
      MATCH_STATE(BASE_URL + "/api/match-state"),
      API_KEY(config.api_key),
      FORGOT_PASSWORD_FIELD(config.forgot_password_field),
      TOKEN_PREFIX(config.token_prefix) {}

DormakelAPI DormakelAPI::Current() {
    return DormakelAPI(Config::Get());
}

}  // namespace game
