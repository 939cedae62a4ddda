#pragma once

#include <string>

namespace game {

struct Config;

// The backend's endpoints, each a complete URL under BASE_URL, and the values the request
// headers are made of. All come from the configuration; none is a literal of the code.
struct DormakelAPI {
    explicit DormakelAPI(const Config& config);
    // From the configuration in force.
    static DormakelAPI Current();

    const std::string BASE_URL;  // an https origin, no trailing slash
    const std::string LOGIN_URL;
    const std::string GUEST_LOGIN;
    const std::string REGISTER_URL;
    const std::string USER_INFO_REQUEST;
    const std::string AUTOMATCH_REQUEST;
    const std::string UPDATE_PROFILE;
    const std::string LEADERBOARDS;
    const std::string CREATE_PRIVATE_GAME;
    const std::string JOIN_PRIVATE_GAME;
    const std::string FORGOT_PASSWORD;
    const std::string DELETE_ACCOUNT;
    const std::string SEND_GAME_MSG;
    const std::string MATCH_EVENTS;
    const std::string ANALYSE;
    const std::string MATCH_STATE;
    const std::string API_KEY;
    const std::string FORGOT_PASSWORD_FIELD;
    const std::string TOKEN_PREFIX;

    static constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
};

}  // namespace game
