/*
 * Runs the service inside the test process and talks to it over real TLS. The harness constructor
 * fills a config, opens and migrates the store, builds the service on it and starts the HTTPS
 * server; the destructor takes these down in the opposite order. Post, PostRaw and Get go through
 * Send, which builds the headers and turns the answer into a Reply. Register and Guest return
 * players whose credentials later requests carry, and the match helpers build on them. Secrets
 * collected on the way are searched for in the log and the published payloads at teardown.
 */
#include "ServiceHarness.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>

#include "game/rules/Dormakel.h"

namespace api_test {
namespace {

// Certificates live as long as the test program; the directory goes with it.
struct CertFiles {
    TempDir dir;
    TestCerts certs;

    CertFiles() {
        const std::string ext = dir.File("server.ext");
        std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                              "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
        const std::string d = dir.File("");
        // The steps are chained with &&, so the first one that fails skips the rest and its status
        // reaches the check below. The cd lets the commands use plain file names.
        const std::string commands =
            "cd '" + d +
            "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
            "-keyout ca.key -out ca.crt -days 2 -subj '/CN=Dormakel test CA' "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign "
            "&& openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
            "-keyout server.key -out server.csr -subj '/CN=127.0.0.1' "
            "&& openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial "
            "-out server.crt -days 2 -extfile server.ext";
        // The parentheses make the redirection cover the whole chain; without them it would apply
        // to the last command alone.
        const std::string quiet = "(" + commands + ") >/dev/null 2>&1";
        if (std::system(quiet.c_str()) != 0)
            throw std::runtime_error("openssl could not make certificates");
        certs = {dir.File("ca.crt"), dir.File("server.crt"), dir.File("server.key")};
    }
};

std::string RandomUpper(size_t n) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out;
    // The bound is 26 letters plus 10 digits. sizeof(kAlphabet) would be 37, because it counts the
    // terminating NUL.
    for (size_t i = 0; i < n; ++i)
        out.push_back(kAlphabet[server::crypto::Uniform(36)]);
    return out;
}

}  // namespace

const TestCerts& TestCerts::Get() {
    // A function-local static is built on the first call, even when several threads arrive
    // together. If the constructor throws, the next call tries again.
    static const CertFiles files;
    return files.certs;
}

// Counts lines, not occurrences: a line holding the text twice adds one. Lines() returns a copy
// made under the lock, so lines logged during the search are not seen.
size_t LogCapture::CountContaining(std::string_view part) const {
    size_t n = 0;
    for (const std::string& line : Lines()) {
        if (line.find(part) != std::string::npos) ++n;
    }
    return n;
}

ServiceHarness::ServiceHarness() {
    // A peer that drops a TLS connection must not end the test program.
    signal(SIGPIPE, SIG_IGN);
    // Must come before the random values drawn for the config below.
    if (!server::crypto::Init()) throw std::runtime_error("libsodium did not start");
    const TestCerts& certs = TestCerts::Get();
    config.listen = "127.0.0.1";
    // Port 0 lets the system pick a free port, so harnesses can run side by side; port() tells
    // Client which one it was.
    config.port = 0;
    config.port_file = dir_.File("http.port");
    config.tls_cert = certs.cert;
    config.tls_key = certs.key;
    config.db = "sqlite:" + dir_.File("server.db");
    config.api_key = server::crypto::RandomHex(16);
    config.token_prefix = RandomUpper(8);
    config.reset_path = server::crypto::RandomHex(8).substr(0, 15);
    config.reset_field = server::crypto::RandomHex(9).substr(0, 17);
    config.threads = 4;
    // No broker connection here; the publisher and the logins are recorded.
    server::BrokerConfig broker;
    broker.host = "127.0.0.1";
    broker.admin_user = "admin";
    broker.admin_password = server::crypto::RandomHex(12);
    broker.player_key = server::crypto::RandomHex(32);
    config.broker = broker;
    // The prefix and a player's token are recorded separately, so either half of an access value
    // is found even when it appears alone.
    AddSecret(config.api_key);
    AddSecret(config.token_prefix);
    AddSecret(broker.player_key);

    store = server::OpenStore(config.db);
    store->Migrate();
    // The clock callback reads `now` afresh on each call, so Advance moves the time of the running
    // service without a restart. It captures `this`, so the harness must outlive the service.
    service_ =
        std::make_unique<server::Service>(config, *store, publisher, [this] { return now.load(); });
    service_->SetBrokerLogins(&broker_logins);
    http_ = std::make_unique<server::HttpsServer>(config, *service_);
    std::string error;
    if (!http_->Start(error)) throw std::runtime_error("service did not start: " + error);
}

ServiceHarness::~ServiceHarness() {
    // Stop comes first, while the service and the store behind the handlers still exist. The store
    // is reset by hand because it is declared before dir_: left to member order, it would be
    // destroyed after the directory that holds its database file.
    http_->Stop();
    http_.reset();
    service_.reset();
    store.reset();
}

std::unique_ptr<httplib::SSLClient> ServiceHarness::Client() const {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port());
    // Trust rests on the CA made for this run, so the handshake checks the server certificate for
    // real instead of skipping verification.
    client->set_ca_cert_path(TestCerts::Get().ca.c_str());
    client->enable_server_certificate_verification(true);
    client->set_tcp_nodelay(true);
    client->set_connection_timeout(5);
    client->set_read_timeout(30);
    client->set_write_timeout(30);
    return client;
}

httplib::Headers ServiceHarness::UserHeaders(const Player& who) const {
    return {{"API-KEY", config.api_key}, {"USER-ID", who.id}, {"API-ACCESS-TOKEN", Access(who)}};
}

Reply ServiceHarness::Send(const std::string& method, const std::string& path,
                           const std::string& body, const Player* who,
                           const Credentials& credentials) {
    httplib::Headers headers;
    // Leaving the header out is a different case from sending a wrong or empty key, hence a flag
    // besides the optional value.
    if (credentials.send_api_key) {
        headers.emplace("API-KEY", credentials.api_key.value_or(config.api_key));
    }
    if (who || credentials.user_id)
        headers.emplace("USER-ID", credentials.user_id.value_or(who->id));
    if (who || credentials.access) {
        headers.emplace("API-ACCESS-TOKEN", credentials.access.value_or(Access(*who)));
    }
    auto client = Client();
    // Any method other than "POST" goes out as a GET, and the body is then dropped.
    httplib::Result result = method == "POST" ? client->Post(path.c_str(), headers, body,
                                                             "application/x-www-form-urlencoded")
                                              : client->Get(path.c_str(), headers);
    Reply reply;
    // With no answer the default Reply goes back: http is 0, and status() is -1 because the body
    // is not an object.
    if (!result) return reply;
    reply.http = result->status;
    reply.text = result->body;
    // With exceptions turned off, text that is not JSON gives a discarded value instead of a
    // throw. status() is then -1, and the raw answer can still be read in text.
    reply.body = Json::parse(result->body, nullptr, false);
    return reply;
}

Reply ServiceHarness::Post(const std::string& path, const Fields& fields, const Player* who,
                           const Credentials& credentials) {
    return Send("POST", path, engine::form::Join(fields), who, credentials);
}

// Sends the body exactly as given, without the form encoding Post applies, so a test can send
// malformed input.
Reply ServiceHarness::PostRaw(const std::string& path, const std::string& body, const Player* who,
                              const Credentials& credentials) {
    return Send("POST", path, body, who, credentials);
}

Reply ServiceHarness::Get(const std::string& path, const Player* who,
                          const Credentials& credentials) {
    return Send("GET", path, "", who, credentials);
}

// Sends none of the game's headers and returns the raw result, for checks on response headers or
// text that is not JSON.
httplib::Result ServiceHarness::Page(const std::string& path_and_query) {
    return Client()->Get(path_and_query.c_str());
}

httplib::Result ServiceHarness::PostPage(const std::string& path, const std::string& body) {
    return Client()->Post(path.c_str(), body, "application/x-www-form-urlencoded");
}

Player ServiceHarness::Register(const std::string& name) {
    Player p;
    p.name = name;
    p.email = "p" + server::crypto::RandomHex(6) + "@example.org";
    p.password = "pw-" + server::crypto::RandomHex(8);
    // Recorded before the request, so teardown looks for the password even when registration is
    // refused and this throws.
    AddSecret(p.password);
    const Reply r = Post("/api/register", {{"username", name},
                                           {"emailAddress", p.email},
                                           {"password", p.password},
                                           {"gpn", ""},
                                           {"gak", ""}});
    if (r.status() != 6) throw std::runtime_error("registration refused: " + r.text);
    p.id = r.body["user_data"]["user_id"];
    p.token = r.body["user_data"]["api_access_token"];
    p.broker_password = r.body["user_data"]["broker_password"];
    AddSecret(p.token);
    AddSecret(p.broker_password);
    return p;
}

// The service picks the name; email and password stay empty in the returned player.
Player ServiceHarness::Guest() {
    const Reply r = Post("/api/guest-login", {{"u", "0"}});
    if (r.status() != 6) throw std::runtime_error("guest login refused: " + r.text);
    Player p;
    p.id = r.body["user_data"]["user_id"];
    p.token = r.body["user_data"]["api_access_token"];
    p.name = r.body["user_data"]["username"];
    p.broker_password = r.body["user_data"]["broker_password"];
    AddSecret(p.token);
    AddSecret(p.broker_password);
    return p;
}

void ServiceTest::TearDown() {
    for (const std::string& line : h.log.Lines()) {
        // An empty string among the secrets would be found in every line and fail the test, so
        // AddSecret must be given real values.
        for (const std::string& secret : h.secrets()) {
            EXPECT_EQ(line.find(secret), std::string::npos) << "a secret reached the log: " << line;
        }
    }
    for (const Published& m : h.publisher.All()) {
        for (const std::string& secret : h.secrets()) {
            EXPECT_EQ(m.payload.find(secret), std::string::npos) << "a secret was published";
        }
    }
}

Match StartAutoMatch(ServiceHarness& h, const std::string& first, const std::string& second) {
    const Player a = h.Register(first);
    const Player b = h.Register(second);
    // The order matters: the first player must be told to wait before the second asks and is
    // paired with them.
    const Reply wait = h.Get("/api/auto-match", &a);
    const Reply paired = h.Get("/api/auto-match", &b);
    if (wait.status() != game::Dormakel::WAIT || paired.status() != game::Dormakel::AUTOMATCHED) {
        throw std::runtime_error("players were not paired: " + wait.text + " / " + paired.text);
    }
    const std::string msg = paired.body["msg"];
    // The last character of the second player's message is that player's own side. If it is '1', b
    // plays the goats and a the tigers; otherwise the other way round.
    const bool bGoats = msg.back() == '1';
    Match m{bGoats ? b : a, bGoats ? a : b, paired.body["session"]};
    // Tests start with an empty record, without the messages from pairing. Those are then also
    // outside the teardown search.
    h.publisher.Clear();
    return m;
}

// Auth itself holds three "##" fields, so the code is the fourth and the side the seventh. The
// spot map is a constant, the same whatever has been played.
std::string ChalContent(ServiceHarness& h, const Player& from, const Player& to,
                        const std::string& session, int side, const std::string& code) {
    return h.Auth(from) + "##" + code + "##" + to.id + "##" + session + "##" +
           std::to_string(side) + "##txxxtxxxxxxxxxxxxxxxtxxxt";
}

void PlayOpening(ServiceHarness& h, const Match& m) {
    // Letters count spots from A = 0. A leading Z marks a goat being placed: ZMZ puts one on 12
    // and ZHZ one on 7. ABZ takes a tiger from 0 to 1 and BAZ brings it back. The sides must
    // alternate, goats first.
    for (const char* code : {"ZMZ", "ABZ", "ZHZ", "BAZ"}) {
        const bool goats = code[0] == 'Z';
        const Player& mover = goats ? m.goats : m.tigers;
        const Player& other = goats ? m.tigers : m.goats;
        const Reply r = SendGameMsg(h, mover, "chal",
                                    ChalContent(h, mover, other, m.session, goats ? 1 : 2, code));
        if (r.status() != 6) throw std::runtime_error("opening move refused: " + r.text);
    }
}

Reply SendGameMsg(ServiceHarness& h, const Player& from, const std::string& type,
                  const std::string& content) {
    // `from` supplies the request headers, while the content carries its own auth text, so a test
    // can make the two disagree.
    return h.Post("/api/send-game-msg", {{"msg_type", type}, {"msg_content", content}}, &from);
}

}  // namespace api_test
