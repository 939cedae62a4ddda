#pragma once

// dormakel-server as a child process of the test, and requests to it as the game sends them.

#include <sys/types.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ServiceHarness.h"

namespace api_test {

// One run of the program with its stderr in a file. The test that starts it ends it: the
// destructor kills and reaps a process that is still running.
class ServerProcess {
  public:
    ServerProcess(const std::vector<std::string>& args, const std::string& stderr_path);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void Signal(int signal);
    // The exit status, or -1 when it did not exit normally (a signal ended it).
    int Wait();
    // Whether the program has ended by itself, without blocking.
    bool Ended(int& code);
    // The port written to `port_file` once the service listens; 0 when the program ended
    // first or nothing came within `looks` looks 50 ms apart.
    int WaitForPort(const std::string& port_file, int looks = 200);

  private:
    pid_t pid_ = -1;
    bool waited_ = false;
};

std::string ReadFile(const std::string& path);

// A complete configuration on loopback with the test certificates, fresh secrets and an
// SQLite file in `dir`; the port file is dir/http.port.
nlohmann::json ProcessConfig(const TempDir& dir);
void WriteConfig(const std::string& path, const nlohmann::json& config, mode_t mode = 0600);

// Requests to one running service on 127.0.0.1, with the headers the game sends. Each call
// opens its own TLS connection, so several threads may share one.
class Endpoint {
  public:
    Endpoint(int port, const nlohmann::json& config);

    Reply Post(const std::string& path, const Fields& fields, const Player* who = nullptr) const;
    Reply Get(const std::string& path, const Player* who = nullptr) const;

    // A kept-alive connection of its own, for requests that must leave at nearly the same
    // moment: make one request to connect, then send the one that counts on it.
    std::unique_ptr<httplib::SSLClient> Open() const;
    Reply Get(httplib::SSLClient& client, const std::string& path, const Player* who) const;

    // A new guest; empty id when the service refused or did not answer.
    Player Guest() const;
    // The "##"-joined auth string at the head of every match message.
    std::string Auth(const Player& p) const {
        return p.id + "##" + api_key_ + "##" + token_prefix_ + p.token;
    }
    Reply SendGameMsg(const Player& from, const std::string& type,
                      const std::string& content) const {
        return Post("/api/send-game-msg", {{"msg_type", type}, {"msg_content", content}}, &from);
    }
    int port() const { return port_; }

  private:
    Reply Send(httplib::SSLClient& client, bool post, const std::string& path,
               const std::string& body, const Player* who) const;

    int port_;
    std::string api_key_;
    std::string token_prefix_;
};

// The "##"-separated fields of a text such as the opponent text "id##name##avatar##side".
std::vector<std::string> SplitFields(const std::string& text);

}  // namespace api_test
