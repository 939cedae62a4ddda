/*
 * Starts the server program as a child process and sends it requests over TLS. A test writes a
 * config, spawns the program, and polls the port file until the service has announced its port; an
 * Endpoint built from that port and the same config then makes the requests. ServerProcess tracks
 * whether the child has been reaped, and signals are sent only before that. Endpoint keeps no
 * connection of its own: it opens one per call or uses a client the caller holds.
 */
#include "ServiceProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace api_test {

ServerProcess::ServerProcess(const std::vector<std::string>& args, const std::string& stderr_path) {
    std::string program = DORMAKEL_SERVER_BIN;
    // argv needs writable char pointers, so the arguments are copied. `program` and `copies` own
    // that storage and must stay unchanged until posix_spawn returns.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both redirections are carried out in the child, so the test's own output is untouched. The
    // stderr file is truncated, so it holds this run alone.
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        // After a failed spawn the value of pid_ is unspecified. Setting -1 makes started() false
        // and turns Signal and the destructor into no-ops.
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ServerProcess::~ServerProcess() {
    // A reaped pid may be given to another process, so nothing is killed once waited_ is set. The
    // Wait after the kill keeps a zombie from staying behind.
    if (pid_ > 0 && !waited_) {
        kill(pid_, SIGKILL);
        Wait();
    }
}

void ServerProcess::Signal(int signal) {
    if (pid_ > 0 && !waited_) kill(pid_, signal);
}

int ServerProcess::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    // A signal handled by the test program can interrupt waitpid; that is no result, so the call
    // is repeated.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `code` is written only by the call that reaps the child. For a process that never started or was
// already reaped, this returns true and leaves `code` as it was.
bool ServerProcess::Ended(int& code) {
    if (pid_ <= 0 || waited_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    waited_ = true;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

// Looking at the process first ends the wait early when the server dies at startup. A missing or
// still empty port file fails the read and counts as one look; the default 200 looks take about 10
// seconds.
int ServerProcess::WaitForPort(const std::string& port_file, int looks) {
    for (int look = 0; look < looks; ++look) {
        int code = 0;
        if (Ended(code)) return 0;
        std::ifstream in(port_file);
        int port = 0;
        if (in >> port && port > 0) return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

nlohmann::json ProcessConfig(const TempDir& dir) {
    const TestCerts& certs = TestCerts::Get();
    return {{"listen", "127.0.0.1"},
            {"port", 0},
            {"port_file", dir.File("http.port")},
            {"tls_cert", certs.cert},
            {"tls_key", certs.key},
            {"db", "sqlite:" + dir.File("server.db")},
            {"api_key", server::crypto::RandomHex(16)},
            {"token_prefix", "TEST1234"},
            {"reset_path", server::crypto::RandomHex(8).substr(0, 15)},
            {"reset_field", server::crypto::RandomHex(9).substr(0, 17)},
            // Every player of these tests comes from 127.0.0.1.
            {"limits", {{"accounts_per_address_hour", 100000}}}};
}

void WriteConfig(const std::string& path, const nlohmann::json& config, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the text is written before the
    // mode changes. chmod sets the exact mode, which the umask would otherwise narrow.
    std::ofstream(path) << config.dump();
    chmod(path.c_str(), mode);
}

// Takes the JSON the server was started with, so both sides share the key and prefix; at() throws
// if either is missing.
Endpoint::Endpoint(int port, const nlohmann::json& config)
    : port_(port),
      api_key_(config.at("api_key").get<std::string>()),
      token_prefix_(config.at("token_prefix").get<std::string>()) {
    // A service that dies in the middle of a request must not end the test program.
    signal(SIGPIPE, SIG_IGN);
}

std::unique_ptr<httplib::SSLClient> Endpoint::Open() const {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port_);
    client->set_ca_cert_path(TestCerts::Get().ca.c_str());
    client->enable_server_certificate_verification(true);
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->set_connection_timeout(5);
    client->set_read_timeout(30);
    client->set_write_timeout(30);
    return client;
}

Reply Endpoint::Send(httplib::SSLClient& client, bool post, const std::string& path,
                     const std::string& body, const Player* who) const {
    httplib::Headers headers{{"API-KEY", api_key_}};
    if (who != nullptr) {
        headers.emplace("USER-ID", who->id);
        // Player tokens are stored without the prefix, so it is put back here.
        headers.emplace("API-ACCESS-TOKEN", token_prefix_ + who->token);
    }
    httplib::Result result =
        post ? client.Post(path.c_str(), headers, body, "application/x-www-form-urlencoded")
             : client.Get(path.c_str(), headers);
    Reply reply;
    if (!result) return reply;
    reply.http = result->status;
    reply.text = result->body;
    reply.body = Json::parse(result->body, nullptr, false);
    return reply;
}

Reply Endpoint::Post(const std::string& path, const Fields& fields, const Player* who) const {
    auto client = Open();
    // Open turns keep-alive on for callers that reuse a client; a single request has no use for
    // it.
    client->set_keep_alive(false);
    return Send(*client, true, path, engine::form::Join(fields), who);
}

Reply Endpoint::Get(const std::string& path, const Player* who) const {
    auto client = Open();
    client->set_keep_alive(false);
    return Send(*client, false, path, "", who);
}

Reply Endpoint::Get(httplib::SSLClient& client, const std::string& path, const Player* who) const {
    return Send(client, false, path, "", who);
}

Player Endpoint::Guest() const {
    const Reply r = Post("/api/guest-login", {{"u", "0"}});
    Player p;
    // A refusal gives an empty player instead of an exception, unlike ServiceHarness::Guest, so
    // callers must check the id.
    if (r.status() != 6 || !r.body.contains("user_data")) return p;
    p.id = r.body["user_data"].value("user_id", "");
    p.token = r.body["user_data"].value("api_access_token", "");
    p.name = r.body["user_data"].value("username", "");
    return p;
}

// N separators give N + 1 fields, and empty ones are kept. For "a##b" the separator is at 1, so
// "a" is taken and the search resumes at 3 for "b"; "a####b" gives "a", "" and "b".
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t at = text.find("##", start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 2;
    }
}

}  // namespace api_test
