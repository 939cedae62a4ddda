#pragma once

// Attacks on the running dormakel-server, as an outsider makes them: each row attacks and
// checks that the service refused or answered as it must, stored nothing and relayed nothing.
// The rows live in AttackRows.cpp; AttackTableTest.cpp runs them against one service process
// and then scans every line it logged for the secrets it was given.

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ServiceProcess.h"

namespace api_test {

// The service under attack and what the attacks may use.
struct AttackTarget {
    TempDir dir;
    nlohmann::json config;
    std::unique_ptr<ServerProcess> process;
    std::string log_path;  // the service's log (its stderr)
    int port = 0;
    std::unique_ptr<Endpoint> endpoint;
    Player guest;                          // a signed-in player whose headers the attacks carry
    std::string password;                  // a password the attacks put in bodies
    std::vector<std::string> secrets;      // texts no log line may hold
    std::unique_ptr<server::Store> store;  // the service's database, to see what was stored

    std::string api_key() const { return config.at("api_key").get<std::string>(); }
    std::string access() const {
        return config.at("token_prefix").get<std::string>() + guest.token;
    }
    // A fresh e-mail address for a request that must not be executed.
    std::string FreshEmail();
    int fresh_ = 0;
};

struct Attack {
    const char* name;
    std::function<void(AttackTarget&)> run;  // attacks and checks the outcome
};

// Every row of the table.
std::vector<Attack> Attacks();

// One HTTP answer as it came off the connection.
struct RawAnswer {
    int status = 0;
    std::string headers;
    std::string body;
};

// A connection that sends exactly the bytes it is given: TLS (checked against the test CA), or
// plain TCP for a client that never starts TLS.
class RawConnection {
  public:
    RawConnection(int port, bool tls);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0 && (ssl_ != nullptr || !tls_); }
    bool Send(std::string_view bytes);
    // What the service sends until it closes the connection or `limit` passes; `closed` tells
    // which.
    std::string ReadUntilClosed(std::chrono::milliseconds limit, bool& closed);

  private:
    int fd_ = -1;
    bool tls_;
    void* ctx_ = nullptr;  // SSL_CTX
    void* ssl_ = nullptr;  // SSL
};

// The answers in `bytes`, in order; `head_only`: the request was HEAD, so answers carry no body.
std::vector<RawAnswer> SplitAnswers(const std::string& bytes, bool head_only = false);

// A whole register request for `email`, with the API key and `password`: what a smuggling
// attack hides, and whose execution the store would show.
std::string HiddenRegister(const AttackTarget& t, const std::string& email);

// Bytes sent on one connection and every answer that must come back, in order. A connection
// the service keeps open is then asked for one more page, so an answer to anything hidden
// shows between the two.
struct RawAttack {
    const char* name;
    std::function<std::string(AttackTarget&, const std::string& email)> bytes;
    std::vector<int> statuses;
    bool closes = true;  // the service closes the connection after the last of them
    bool tls = true;
    const char* message = nullptr;  // the first answer's `message`, when given
};
Attack Raw(RawAttack attack);

}  // namespace api_test
