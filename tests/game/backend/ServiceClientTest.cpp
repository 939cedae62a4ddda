// The game's own requests, routines and records against the reference service, run in this
// process on 127.0.0.1 with real TLS and a fresh SQLite store. The broker side of the service is
// recorded instead of published: these tests are about the HTTPS exchanges.
//
// What the service cannot show stays with the loopback fixtures of BackendRequestTest: an empty
// 200 body, an HTTP 500, a server that never answers, and the order of the request headers
// (the service's HTTP library keeps headers sorted by name, so only the raw TLS server there
// sees them as sent). Their presence is proven here: every user-bound success needs them.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpsTest.h"
#include "TempFolder.h"
#include "TestRuntime.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/DormakelAPI.h"
#include "game/backend/Responses.h"
#include "game/backend/UserData.h"
#include "game/rules/Dormakel.h"
#include "server/Config.h"
#include "server/Crypto.h"
#include "server/HttpsServer.h"
#include "server/Service.h"
#include "server/broker/Publisher.h"
#include "server/store/Store.h"

namespace game {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the enum's own
// namespace. With it a failed comparison prints the outcome's name instead of a raw value.
inline void PrintTo(BackendOutcome outcome, std::ostream* os) {
    *os << BackendOutcomeName(outcome);
}
}  // namespace game

namespace engine {
// The same hook for the engine's enum, which needs its own overload in its own namespace.
inline void PrintTo(HttpOutcome outcome, std::ostream* os) {
    *os << HttpOutcomeName(outcome);
}
}  // namespace engine

namespace {

using engine::form::Fields;
using game::AuthorizeResponse;
using game::AutoMatchResponse;
using game::BackendOutcome;
using game::BackendRequest;
using game::ChalResponse;
using game::CreateGameResponse;
using game::Dormakel;
using game::DormakelAPI;
using game::LeaderboardResponse;
using game::UserData;
using net_testing::ScopedConfig;
using net_testing::TestCertificates;
using Outcome = BackendOutcome;
using testing_support::TempFolder;

struct Published {
    std::string topic;
    std::string payload;
};

// Takes the broker's place: each message is kept in memory and reported as published, so the
// service carries on as if it had been delivered. The service may publish from its own threads
// while a test reads on the main one, so both methods take the mutex.
class RecordingPublisher final : public server::Publisher {
  public:
    bool Publish(const std::string& topic, const std::string& payload) override {
        std::lock_guard lock(mutex_);
        messages_.push_back({topic, payload});
        return true;
    }
    // The payloads published to `topic`, oldest first.
    std::vector<std::string> On(const std::string& topic) const {
        std::lock_guard lock(mutex_);
        // The payloads are copied out under the lock, so the caller can go through them while the
        // service adds further messages.
        std::vector<std::string> out;
        for (const Published& m : messages_) {
            if (m.topic == topic) out.push_back(m.payload);
        }
        return out;
    }

  private:
    // Mutable because On is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<Published> messages_;
};

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The reference service on 127.0.0.1 and a port of the system's choosing, with fresh secrets.
class LiveService {
  public:
    // Builds the service from the bottom up: configuration, store, schema, service, server. A
    // failed start does not throw; it is kept in started_ and error_, so that the fixture can
    // assert on it and show the reason.
    explicit LiveService(const TestCertificates& certs) {
        config.listen = "127.0.0.1";
        // Port 0 lets the system pick a free one. The real number is known only after Start, and
        // ClientConfig asks the server for it.
        config.port = 0;
        config.tls_cert = certs.server_cert();
        config.tls_key = certs.server_key();
        config.db = "sqlite:" + dir_.File("service.db");
        config.api_key = server::crypto::RandomHex(16);
        config.token_prefix = Upper(server::crypto::RandomHex(4));
        config.reset_path = server::crypto::RandomHex(8).substr(0, 15);
        config.reset_field = server::crypto::RandomHex(9).substr(0, 17);
        config.threads = 4;
        store_ = server::OpenStore(config.db);
        // The database file is new, so the schema has to be there before the service takes its
        // first request.
        store_->Migrate();
        // The clock is handed in as a function; here it gives the real time in whole seconds.
        service_ = std::make_unique<server::Service>(
            config, *store_, publisher, [] { return static_cast<int64_t>(std::time(nullptr)); });
        http_ = std::make_unique<server::HttpsServer>(config, *service_);
        started_ = http_->Start(error_);
    }
    // Stops the server while the service and the store beneath it still exist. This also runs when
    // Start has failed.
    ~LiveService() { http_->Stop(); }
    LiveService(const LiveService&) = delete;
    LiveService& operator=(const LiveService&) = delete;

    bool started() const { return started_; }
    const std::string& error() const { return error_; }

    // The game's configuration for this service, trusting `ca_file`.
    game::Config ClientConfig(const std::string& ca_file) const {
        // The key, the prefix and the reset names are copied from the service's configuration, so
        // both sides agree without a second set of constants. A test that wants a disagreement
        // changes the copy.
        game::Config c;
        c.base_url = "https://127.0.0.1:" + std::to_string(http_->port());
        c.api_key = config.api_key;
        c.token_prefix = config.token_prefix;
        c.forgot_password_path = config.reset_path;
        c.forgot_password_field = config.reset_field;
        c.ca_file = ca_file;
        return c;
    }

    // Public because the fixture collects the secrets from config, and the tests read the recorded
    // messages from publisher.
    server::Config config;
    RecordingPublisher publisher;

  private:
    // Members are destroyed in reverse order: server, service, store, then the folder with the
    // database file. The server is built on the service and the service on the store, so this
    // order of declaration has to stay.
    TempFolder dir_;
    std::unique_ptr<server::Store> store_;
    std::unique_ptr<server::Service> service_;
    std::unique_ptr<server::HttpsServer> http_;
    bool started_ = false;
    std::string error_;
};

// One finished request as its routine saw it.
template <typename Record>
struct Exchange {
    // Until this is true the other fields hold only their defaults, and NoAnswer does not yet mean
    // that a request failed.
    bool done = false;
    std::thread::id resumed_on;
    Outcome outcome = Outcome::NoAnswer;
    // Empty when no record was read from the answer, as after an HTTP error or a failed
    // connection.
    std::optional<Record> record;
    engine::HttpResult result;
};

// A screen component making its requests the way the game's dialogs do: in a routine that
// resumes on the main thread and classifies there.
class Caller : public engine::Component {
    DK_COMPONENT(Caller)
  public:
    // The request is taken by value so that it lives in the coroutine's frame while the routine is
    // suspended; a reference to the caller's object could dangle by then. The result is shared
    // with the caller, so it stays valid whichever side finishes first.
    template <typename Record>
    engine::Routine Ask(BackendRequest request, std::shared_ptr<Exchange<Record>> out) {
        co_await request.Send();
        // Noted right after the wait, so it names the thread on which the routine was resumed.
        out->resumed_on = std::this_thread::get_id();
        out->outcome = request.Classify(out->record);
        out->result = request.Result();
        // Set last, so a caller that sees it finds the other fields filled in.
        out->done = true;
    }
};

// What a step saw: the branch, the record's status (the HTTP status on an HTTP error) and the
// record's text for the player.
struct Seen {
    Outcome outcome = Outcome::NoAnswer;
    long status = 0;
    std::string text;
};

// Folds three cases into one shape. An HTTP error gives the HTTP status and no text, an answer
// with a record gives the record's own status and text, and no answer gives 0 and no text. The
// number 401 can come from either layer: a wrong password is Refused with 401 in the record, a
// deleted account's token is HttpError with 401 from HTTP.
template <typename Record>
Seen SeenOf(const Exchange<Record>& e) {
    Seen seen{e.outcome, 0, ""};
    if (e.outcome == Outcome::HttpError) {
        seen.status = e.result.status;
    } else if (e.record) {
        seen.status = e.record->status;
        // Chosen at compile time: some records call their text message, others msg. A record with
        // neither does not compile here.
        if constexpr (requires { e.record->message; }) {
            seen.text = e.record->message;
        } else {
            seen.text = e.record->msg;
        }
    }
    return seen;
}

// One request and what it has to lead to. run sends the request when the step is reached and may
// make its own checks; RunSteps then compares the returned Seen with the three expectations.
struct Step {
    const char* what;
    std::function<Seen()> run;
    Outcome outcome;
    long status;
    const char* text;  // the record's text exactly; nullptr: not checked
};

// Gives each test its own service, client configuration, game runtime and calling component, so no
// account or match carries over from one test to the next. Tests send requests through Ask,
// usually as a list of steps for RunSteps, and the stored user record connects one request with
// the next.
class ServiceClientTest : public net_testing::CertificatesTest {
  protected:
    static void SetUpTestSuite() {
        // A peer that drops a TLS connection must not end the test program.
        signal(SIGPIPE, SIG_IGN);
        // This static function hides the base's version, which GoogleTest then does not call by
        // itself.
        CertificatesTest::SetUpTestSuite();
    }

    void SetUp() override {
        // A fatal assertion leaves only the function it stands in. The wrapper makes SetUp stop as
        // well when the base's part has failed.
        ASSERT_NO_FATAL_FAILURE(CertificatesTest::SetUp());
        // Comes before the service, whose constructor already draws random secrets.
        ASSERT_TRUE(server::crypto::Init());
        service_ = std::make_unique<LiveService>(*certs_);
        ASSERT_TRUE(service_->started()) << service_->error();
        // Possible only now that the server runs, because the base URL contains the port the
        // system chose.
        config_.emplace(service_->ClientConfig(certs_->ca_file()));
        runtime_ = std::make_unique<testing_support::TestRuntime>();
        // A plain pointer to a component in the runtime's scene, to be used only while runtime_
        // exists.
        caller_ = &runtime_->rt().CreateObject("Caller")->AddComponent<Caller>();
        // The list starts with the service's four secrets; Secret adds the tokens and passwords a
        // test comes by.
        secrets_ = {service_->config.api_key, service_->config.token_prefix,
                    service_->config.reset_path, service_->config.reset_field};
    }

    // GoogleTest calls this after a failed SetUp too, so runtime_ can still be null. The log has
    // to be searched first, as it goes away with the runtime.
    void TearDown() override {
        // The client's lines and the service's alike.
        if (runtime_) {
            for (const auto& [level, line] : runtime_->log().lines()) {
                for (const std::string& secret : secrets_) {
                    EXPECT_EQ(line.find(secret), std::string::npos) << "a secret in: " << line;
                }
            }
        }
        // The client side goes first and the service last, so the game's parts never outlive the
        // server they talk to.
        runtime_.reset();
        config_.reset();
        service_.reset();
    }

    void Secret(const std::string& text) {
        // An empty text is left out because find("") matches at position 0 of any line, and the
        // check in TearDown would fail for every line logged.
        if (!text.empty()) secrets_.push_back(text);
    }

    // Makes an asynchronous request look like a plain call: it starts the routine, runs frames
    // until the routine has finished, and returns a copy of what it saw.
    template <typename Record>
    Exchange<Record> Ask(BackendRequest request) {
        // Shared with the routine, so one that is still waiting when the frames run out does not
        // write into a dead stack frame.
        auto out = std::make_shared<Exchange<Record>>();
        caller_->StartRoutine(caller_->Ask<Record>(std::move(request), out));
        // A frame begins once the request has ended; the routine resumes in one of the next.
        for (int i = 0; i < 5 && !out->done; ++i)
            runtime_->Frame();
        EXPECT_TRUE(out->done) << "the routine never resumed";
        EXPECT_EQ(out->resumed_on, std::this_thread::get_id()) << "resumed off the main thread";
        return *out;
    }

    // Runs the steps in order, as later ones build on the stored record and on variables set by
    // earlier ones. The checks are not fatal, so the steps after a failure still run and may fail
    // as a consequence; the first failing trace is the one to look at.
    void RunSteps(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            const Seen seen = step.run();
            EXPECT_EQ(seen.outcome, step.outcome);
            EXPECT_EQ(seen.status, step.status) << seen.text;
            if (step.text) {
                EXPECT_EQ(seen.text, step.text);
            }
        }
    }

    // The record under "userData", read when a request is built, as every screen does.
    std::optional<UserData> Stored() const { return UserData::Load(runtime_->settings()); }
    // What the success branch of a sign-in endpoint does first.
    void Keep(const UserData& user) {
        // The token joins the list searched in TearDown, and the record replaces the stored one,
        // so later requests built from Stored() carry the new token.
        Secret(user.api_access_token);
        user.Save(runtime_->settings());
    }

    // Requests as the game builds them: sign-in endpoints without user headers, the rest with
    // the stored record's, or with a match's own copy of it.
    BackendRequest SignIn(const std::string& url, const Fields& fields) {
        return BackendRequest::Post(url, fields, std::nullopt);
    }
    BackendRequest Get(const std::string& url, const std::optional<UserData>& user) {
        return BackendRequest::Get(url, user);
    }
    BackendRequest Post(const std::string& url, const Fields& fields,
                        const std::optional<UserData>& user) {
        return BackendRequest::Post(url, fields, user);
    }

    // A new guest, through the game's guest sign-in.
    UserData NewGuest() {
        // Unlike Keep, this does not save the guest. The stored record stays that of the player
        // the test already has, and the new guest exists only in the returned value.
        const auto e = Ask<AuthorizeResponse>(SignIn(api().GUEST_LOGIN, {{"u", "0"}}));
        EXPECT_EQ(e.outcome, Outcome::Success) << e.result.error;
        // Without a user the caller gets an empty record, and its later requests fail their own
        // checks.
        if (!e.record || !e.record->user_data) return {};
        Secret(e.record->user_data->api_access_token);
        return *e.record->user_data;
    }

    // The "##"-joined auth string that leads every match event.
    std::string Auth(const UserData& u) const {
        // Three parts, with prefix and token run together: user 42 with key K, prefix P and token
        // t gives "42##K##Pt".
        return u.user_id + "##" + api().API_KEY + "##" + api().TOKEN_PREFIX + u.api_access_token;
    }
    // The sender appears twice, in the headers through `from` and in the auth string inside the
    // content. The two are set separately, so a test can make them disagree.
    Seen SendGameMsg(const UserData& from, const std::string& type, const std::string& content) {
        return SeenOf(Ask<AutoMatchResponse>(
            Post(api().SEND_GAME_MSG, {{"msg_type", type}, {"msg_content", content}}, from)));
    }

    // Asked for afresh at each call and not kept in the fixture, because one test changes the
    // configuration between requests.
    static DormakelAPI api() { return DormakelAPI::Current(); }

    std::unique_ptr<LiveService> service_;
    std::optional<ScopedConfig> config_;
    std::unique_ptr<testing_support::TestRuntime> runtime_;
    Caller* caller_ = nullptr;
    std::vector<std::string> secrets_;
};

// Expected for a wrong password, an unknown address and a deleted account alike, so the text does
// not tell these cases apart.
constexpr const char* kLoginRefused = "Wrong e-mail address or password.";

// Follows one account through its whole life. Each step needs the state left by the ones before
// it: the login needs the registration, the later requests need the token from that login, and the
// last two need the deletion.
TEST_F(ServiceClientTest, AnAccountFromRegistrationToDeletion) {
    const DormakelAPI a = api();
    // An unencoded + in a form body is read as a space, so comparing the returned address with
    // this one also checks the encoding.
    const std::string email = "ann+" + server::crypto::RandomHex(4) + "@example.org";
    const std::string password = "correct horse 1";
    Secret(password);
    // Empty gpn and gak make this a plain registration; the guest test below fills them with a
    // guest's name and token.
    const auto registration = [&](const std::string& address, const std::string& pw) -> Fields {
        return {{"username", "AnnTheGoat"},
                {"emailAddress", address},
                {"password", pw},
                {"gpn", ""},
                {"gak", ""}};
    };
    const auto login = [&](const std::string& address, const std::string& pw) {
        return SeenOf(Ask<AuthorizeResponse>(
            SignIn(a.LOGIN_URL, {{"emailAddress", address}, {"password", pw}})));
    };
    // A refusal leaves the stored record as it was.
    const auto keepsRecord = [&](const std::function<Seen()>& run) {
        // Wraps a step so that it also compares the stored record before and after. run is
        // captured by copy because the wrapper is called long after this function has returned,
        // and `before` is read only when the step runs.
        return [this, run] {
            const std::optional<UserData> before = Stored();
            const Seen seen = run();
            EXPECT_EQ(Stored(), before) << "the stored record changed";
            return seen;
        };
    };
    // Written by the registration step and compared in the login step, which has to bring a
    // different token.
    std::string registeredToken;

    // The whole list is built before the first step runs. Anything that depends on an earlier
    // step, such as Stored(), therefore has to be read inside the lambdas and not while the list
    // is put together.
    RunSteps({
        {"register",
         [&] {
             const auto e =
                 Ask<AuthorizeResponse>(SignIn(a.REGISTER_URL, registration(email, password)));
             // A missing record skips these checks, but the step still fails, as SeenOf then
             // cannot return the expected status 6.
             if (e.record && e.record->user_data) {
                 const UserData& u = *e.record->user_data;
                 EXPECT_FALSE(u.user_id.empty());
                 EXPECT_EQ(u.username, "AnnTheGoat");
                 EXPECT_EQ(u.email, email);
                 EXPECT_EQ(u.score, "0");
                 EXPECT_FALSE(u.guest);
                 registeredToken = u.api_access_token;
                 Keep(u);
             }
             return SeenOf(e);
         },
         Outcome::Success, 6, nullptr},
        {"register the same address again", keepsRecord([&] {
             return SeenOf(
                 Ask<AuthorizeResponse>(SignIn(a.REGISTER_URL, registration(email, password))));
         }),
         Outcome::Refused, 409, "This e-mail address is already registered."},
        {"register with a short password", keepsRecord([&] {
             // "seven77" has seven characters, one below the minimum. The address is a new one, so
             // the password is the only reason left to refuse.
             return SeenOf(Ask<AuthorizeResponse>(
                 SignIn(a.REGISTER_URL, registration("other+" + email, "seven77"))));
         }),
         Outcome::Refused, 400, "Password should be at least 8 character long."},
        {"login with a wrong password",
         keepsRecord([&] { return login(email, "correct horse 2"); }), Outcome::Refused, 401,
         kLoginRefused},
        {"login to an address without an account",
         keepsRecord([&] { return login("nobody@example.org", password); }), Outcome::Refused, 401,
         kLoginRefused},
        {"login",
         [&] {
             const auto e = Ask<AuthorizeResponse>(
                 SignIn(a.LOGIN_URL, {{"emailAddress", email}, {"password", password}}));
             if (e.record && e.record->user_data) {
                 // Stored() still holds the record from the registration here; Keep replaces it
                 // only after both comparisons.
                 EXPECT_EQ(e.record->user_data->user_id, Stored()->user_id);
                 EXPECT_NE(e.record->user_data->api_access_token, registeredToken)
                     << "a sign-in issues its own token";
                 Keep(*e.record->user_data);
             }
             return SeenOf(e);
         },
         Outcome::Success, 6, nullptr},
        {"get-user-info",
         [&] {
             const auto e = Ask<AuthorizeResponse>(Get(a.USER_INFO_REQUEST, Stored()));
             EXPECT_TRUE(e.record && e.record->user_data == Stored()) << "the same user, whole";
             return SeenOf(e);
         },
         Outcome::Success, 6, nullptr},
        {"update-profile",
         [&] {
             // The +, & and = in the name all have a meaning in a form body. Sent unencoded, the &
             // would end the value after "Jo+Mo ".
             const auto e = Ask<AuthorizeResponse>(
                 Post(a.UPDATE_PROFILE, {{"avatar_id", "dk17"}, {"username", "Jo+Mo & Co=1"}},
                      Stored()));
             if (e.record && e.record->user_data) {
                 EXPECT_EQ(e.record->user_data->avatar_code, "dk17");
                 EXPECT_EQ(e.record->user_data->username, "Jo+Mo & Co=1");
                 Keep(*e.record->user_data);
             }
             return SeenOf(e);
         },
         Outcome::Success, 6, nullptr},
        {"update-profile with an avatar that does not exist", keepsRecord([&] {
             // The valid new name must not be taken over when the avatar is refused: the
             // leaderboards step below still expects "Jo+Mo & Co=1".
             return SeenOf(Ask<AuthorizeResponse>(Post(
                 a.UPDATE_PROFILE, {{"avatar_id", "dk31"}, {"username", "AnnTheGoat"}}, Stored())));
         }),
         Outcome::Refused, 400, "Please choose one of the avatars."},
        {"leaderboards",
         [&] {
             const auto e = Ask<LeaderboardResponse>(Get(a.LEADERBOARDS, Stored()));
             if (e.record) {
                 EXPECT_TRUE(e.record->lb_info);
                 EXPECT_TRUE(e.record->my_rank);
                 EXPECT_TRUE(e.record->user_data &&
                             e.record->user_data->username == "Jo+Mo & Co=1");
             }
             return SeenOf(e);
         },
         Outcome::Success, 6, nullptr},
        {"password reset",
         [&] {
             // The name of the form field is itself part of the configuration, so it comes from
             // the API object and not from a literal.
             return SeenOf(Ask<AuthorizeResponse>(
                 SignIn(a.FORGOT_PASSWORD, {{a.FORGOT_PASSWORD_FIELD, email}})));
         },
         Outcome::Success, 6, nullptr},
        {"password reset for text that is no address",
         [&] {
             return SeenOf(Ask<AuthorizeResponse>(
                 SignIn(a.FORGOT_PASSWORD, {{a.FORGOT_PASSWORD_FIELD, "ann at example"}})));
         },
         Outcome::Refused, 400, "Invalid Email"},
        {"delete-account",
         [&] { return SeenOf(Ask<AuthorizeResponse>(Get(a.DELETE_ACCOUNT, Stored()))); },
         Outcome::Success, 6, nullptr},
        // The stored token names no account any more: the service answers 401.
        {"get-user-info after the deletion",
         [&] { return SeenOf(Ask<AuthorizeResponse>(Get(a.USER_INFO_REQUEST, Stored()))); },
         Outcome::HttpError, 401, nullptr},
        {"login after the deletion", [&] { return login(email, password); }, Outcome::Refused, 401,
         kLoginRefused},
    });
}

// A guest wins a match against a second guest, then registers. The id and the points have to stay
// the same across the change, which the last two steps check through the registration's answer and
// a new login.
TEST_F(ServiceClientTest, AGuestKeepsItsPointsWhenItRegisters) {
    const DormakelAPI a = api();
    const std::string email = "guest+" + server::crypto::RandomHex(4) + "@example.org";
    const std::string password = "pass word & more";
    Secret(password);
    UserData opponent;
    std::string session;
    int opponentSide = 0;
    // The token is read from the stored record at the time of the call, so a guest has to be
    // signed in by then. The name is a parameter so that one step can pass a wrong one.
    const auto registration = [&](const std::string& gpn) -> Fields {
        return {{"username", "GoatKeeper"},
                {"emailAddress", email},
                {"password", password},
                {"gpn", gpn},
                {"gak", Stored()->api_access_token}};
    };

    RunSteps({
        {"guest login",
         [&] {
             const auto e = Ask<AuthorizeResponse>(SignIn(a.GUEST_LOGIN, {{"u", "0"}}));
             if (e.record && e.record->user_data) {
                 EXPECT_TRUE(e.record->user_data->guest);
                 EXPECT_EQ(e.record->user_data->score, "0");
                 Keep(*e.record->user_data);
             }
             return SeenOf(e);
         },
         Outcome::Success, 6, nullptr},
        // The match endpoints answer with their own codes, which the common rule calls refused;
        // the match reads `status` itself.
        {"auto-match waits",
         [&] {
             const auto e = Ask<AutoMatchResponse>(Get(a.AUTOMATCH_REQUEST, Stored()));
             // Kept for the second guest, who has to be given the same session.
             if (e.record) session = e.record->session;
             EXPECT_FALSE(session.empty());
             return SeenOf(e);
         },
         Outcome::Refused, Dormakel::WAIT, nullptr},
        {"a second guest is paired with the first",
         [&] {
             opponent = NewGuest();
             const auto e = Ask<AutoMatchResponse>(Get(a.AUTOMATCH_REQUEST, opponent));
             if (e.record) {
                 EXPECT_EQ(e.record->session, session);
                 // The answer names the other player, so the second guest reads the first one's id
                 // and username here.
                 EXPECT_TRUE(e.record->msg.starts_with(Stored()->user_id + "##" +
                                                       Stored()->username + "##"))
                     << e.record->msg;
                 // The last character is the side of the player who receives the answer, here the
                 // second guest. Subtracting '0' turns the digit '1' into the number 1.
                 opponentSide = e.record->msg.back() - '0';
             }
             // The first guest's request was answered with WAIT long ago, so it learns of the
             // pairing through the broker, and exactly once.
             EXPECT_EQ(service_->publisher.On("dk_" + Stored()->user_id + "/start_game").size(),
                       1u);
             return SeenOf(e);
         },
         Outcome::Refused, Dormakel::AUTOMATCHED, nullptr},
        // Only a match both sides played scores.
        {"each side makes two moves",
         [&] {
             // Copied into a local because goats and tigers are references, and the value returned
             // by Stored() is a temporary.
             const UserData first = *Stored();
             const UserData& goats = opponentSide == Dormakel::GOAT ? opponent : first;
             const UserData& tigers = opponentSide == Dormakel::GOAT ? first : opponent;
             Seen seen;
             // The codes alternate between the sides, goats first, as the service refuses a move
             // out of turn. Those starting with Z go out from the goats: ZMZ and ZHZ are theirs,
             // ABZ and BAZ the tigers'.
             for (const char* code : {"ZMZ", "ABZ", "ZHZ", "BAZ"}) {
                 const bool goat = code[0] == 'Z';
                 const UserData& mover = goat ? goats : tigers;
                 const UserData& other = goat ? tigers : goats;
                 seen =
                     SendGameMsg(mover, "chal",
                                 Auth(mover) + "##" + code + "##" + other.user_id + "##" + session +
                                     "##" + (goat ? "1" : "2") + "##txxxtxxxxxxxxxxxxxxxtxxxt");
             }
             return seen;
         },
         Outcome::Success, 6, nullptr},
        {"the second guest surrenders",
         [&] {
             // The "-" stands where a move message has its code, so the receiver's id and the
             // session keep their places.
             const Seen seen =
                 SendGameMsg(opponent, "surrender",
                             Auth(opponent) + "##-##" + Stored()->user_id + "##" + session);
             EXPECT_EQ(service_->publisher.On("dk_" + Stored()->user_id + "/surrender").size(), 1u);
             return seen;
         },
         Outcome::Success, 6, nullptr},
        {"the first guest's points",
         [&] {
             const auto e = Ask<AuthorizeResponse>(Get(a.USER_INFO_REQUEST, Stored()));
             if (e.record && e.record->user_data) {
                 // Points are text in a user record, but a number in the leaderboard entries of
                 // the next step.
                 EXPECT_EQ(e.record->user_data->score, "10");
                 Keep(*e.record->user_data);
             }
             return SeenOf(e);
         },
         Outcome::Success, 6, nullptr},
        {"leaderboards put the winner first",
         [&] {
             const auto e = Ask<LeaderboardResponse>(Get(a.LEADERBOARDS, Stored()));
             if (e.record && e.record->lb_info && e.record->my_rank) {
                 // Goes over pointers so that the lists are not copied. The empty check before
                 // front() matters, because front() on an empty vector is undefined.
                 for (const auto* list : {&e.record->lb_info->daily, &e.record->lb_info->overall}) {
                     EXPECT_FALSE(list->empty());
                     if (list->empty()) continue;
                     EXPECT_EQ(list->front().username, Stored()->username);
                     EXPECT_EQ(list->front().score, 10);
                 }
                 EXPECT_EQ(e.record->my_rank->today, "1");
                 EXPECT_EQ(e.record->my_rank->all_time, "1");
             } else {
                 ADD_FAILURE() << "no rankings in the answer";
             }
             return SeenOf(e);
         },
         Outcome::Success, 6, nullptr},
        {"register naming another guest",
         [&] {
             // The token is the guest's own and only the name is wrong, so the service has to
             // check that the two belong together. The stored guest is untouched, and the next
             // step can still register it.
             return SeenOf(
                 Ask<AuthorizeResponse>(SignIn(a.REGISTER_URL, registration("Guest000000"))));
         },
         Outcome::Refused, 403, "The guest account could not be confirmed."},
        {"register from the guest",
         [&] {
             // Copied before Keep replaces the stored record, so the new account can be compared
             // with the guest it came from.
             const UserData guest = *Stored();
             const auto e =
                 Ask<AuthorizeResponse>(SignIn(a.REGISTER_URL, registration(guest.username)));
             if (e.record && e.record->user_data) {
                 const UserData& u = *e.record->user_data;
                 EXPECT_EQ(u.user_id, guest.user_id) << "the guest became the account";
                 EXPECT_EQ(u.score, "10");
                 EXPECT_EQ(u.username, "GoatKeeper");
                 EXPECT_FALSE(u.guest);
                 Keep(u);
             }
             return SeenOf(e);
         },
         Outcome::Success, 6, nullptr},
        {"login to the new account",
         [&] {
             const auto e = Ask<AuthorizeResponse>(
                 SignIn(a.LOGIN_URL, {{"emailAddress", email}, {"password", password}}));
             // A login that names no guest still finds the 10 points, so they belong to the
             // account and not to the guest's token.
             EXPECT_TRUE(e.record && e.record->user_data && e.record->user_data->score == "10");
             return SeenOf(e);
         },
         Outcome::Success, 6, nullptr},
    });
}

// The host opens a game, the friend joins by its code, and both exchange messages. The refusals
// are placed where the state makes them true: joining a started game comes after the join, and the
// move out of turn right after the goats' first move.
TEST_F(ServiceClientTest, PrivateGamesAndMatchMessages) {
    const DormakelAPI a = api();
    Keep(NewGuest());
    const UserData host = *Stored();
    // The underscore is there because friend is a keyword. This player is not stored, so Stored()
    // stays the host.
    const UserData friend_ = NewGuest();
    const auto join = [&](const UserData& who, const std::string& code) {
        return Ask<AutoMatchResponse>(Post(a.JOIN_PRIVATE_GAME, {{"game_code", code}}, who));
    };
    int pin = 0;
    std::string session;
    // Which player has which side is known only from the answer to the join, so both are filled in
    // there.
    UserData goats;
    UserData tigers;
    const std::string board = "txxxtxxxxxxxxxxxxxxxtxxxt";
    // Parts in order: auth string, move code, receiver's id, session, side, board. session is
    // captured by reference and is empty until the game has been created.
    const auto chal = [&](const UserData& from, const UserData& to, int side,
                          const std::string& code) {
        return Auth(from) + "##" + code + "##" + to.user_id + "##" + session + "##" +
               std::to_string(side) + "##" + board;
    };

    RunSteps({
        {"create-private-game",
         [&] {
             const auto e =
                 Ask<CreateGameResponse>(Post(a.CREATE_PRIVATE_GAME, {{"a", "pg"}}, Stored()));
             if (e.record) {
                 pin = e.record->session_pin;
                 session = e.record->session;
             }
             // The range is used again below: the code no game has is pin + 1, or 1000 when pin is
             // 9999. So 4821 gives 4822, and the guess always has four digits and differs from the
             // real one.
             EXPECT_TRUE(pin >= 1000 && pin <= 9999) << pin;
             EXPECT_FALSE(session.empty());
             return SeenOf(e);
         },
         Outcome::Success, 6, nullptr},
        {"join one's own game", [&] { return SeenOf(join(host, std::to_string(pin))); },
         Outcome::Refused, 999, nullptr},
        {"join a code no game has",
         [&] { return SeenOf(join(friend_, std::to_string(pin == 9999 ? 1000 : pin + 1))); },
         Outcome::Refused, 404, nullptr},
        {"join text that is no code", [&] { return SeenOf(join(friend_, "12a4")); },
         Outcome::Refused, 404, nullptr},
        {"join the friend's game",
         [&] {
             const auto e = join(friend_, std::to_string(pin));
             if (e.record) {
                 EXPECT_EQ(e.record->session, session);
                 const std::string& msg = e.record->msg;
                 EXPECT_TRUE(msg.starts_with(host.user_id + "##" + host.username + "##")) << msg;
                 // The ending is the receiver's own side: "##1" makes the friend the goats and the
                 // host the tigers, "##2" the other way round.
                 const bool friendGoats = msg.ends_with("##1");
                 EXPECT_TRUE(friendGoats || msg.ends_with("##2")) << msg;
                 goats = friendGoats ? friend_ : host;
                 tigers = friendGoats ? host : friend_;
             }
             // The host is not part of this request and is told through its own topic. Its message
             // is the mirror image of the friend's answer: same status and session, but with the
             // friend's id in front.
             const auto told = service_->publisher.On("dk_" + host.user_id + "/start_game");
             EXPECT_EQ(told.size(), 1u);
             if (!told.empty()) {
                 const auto start = AutoMatchResponse::FromJson(told[0]);
                 EXPECT_TRUE(start) << "the host reads its start message as a record";
                 if (start) {
                     EXPECT_EQ(start->status, Dormakel::AUTOMATCHED);
                     EXPECT_EQ(start->session, session);
                     EXPECT_TRUE(start->msg.starts_with(friend_.user_id + "##")) << start->msg;
                 }
             }
             return SeenOf(e);
         },
         Outcome::Refused, Dormakel::AUTOMATCHED, nullptr},
        {"join a game that has started", [&] { return SeenOf(join(friend_, std::to_string(pin))); },
         Outcome::Refused, 999, nullptr},
        {"the goats place a piece",
         [&] {
             const Seen seen =
                 SendGameMsg(goats, "chal", chal(goats, tigers, Dormakel::GOAT, "ZMZ"));
             // The move is relayed under the receiver's id, so the tigers' topic has to hold
             // exactly one message.
             const auto relayed = service_->publisher.On("dk_" + tigers.user_id + "/chal");
             EXPECT_EQ(relayed.size(), 1u);
             if (!relayed.empty()) {
                 const auto move = ChalResponse::FromJson(relayed[0]);
                 EXPECT_TRUE(move);
                 if (move) {
                     // msg is exactly the move code. The auth string that leads the sent content,
                     // with the sender's token in it, is not passed on there.
                     EXPECT_EQ(move->msg, "ZMZ");
                     EXPECT_EQ(move->status, Dormakel::CHAL);
                     EXPECT_EQ(move->session, session);
                 }
             }
             return seen;
         },
         Outcome::Success, 6, nullptr},
        {"the goats move out of turn",
         [&] { return SendGameMsg(goats, "chal", chal(goats, tigers, Dormakel::GOAT, "ZLZ")); },
         Outcome::Refused, 409, "It is not your turn."},
        {"the tigers try an illegal move",
         [&] { return SendGameMsg(tigers, "chal", chal(tigers, goats, Dormakel::TIGER, "AMZ")); },
         Outcome::Refused, 422, "This move is not allowed."},
        {"an emoji beyond ASCII",
         [&] {
             // "3#" followed by the four UTF-8 bytes of U+1F42F. The bytes have to survive the
             // form body and the relayed JSON, and the single # must not be taken for the "##"
             // separator.
             const std::string emoji = "3#\xF0\x9F\x90\xAF";
             const Seen seen =
                 SendGameMsg(tigers, "emoji",
                             Auth(tigers) + "##" + emoji + "##" + goats.user_id + "##" + session);
             const auto relayed = service_->publisher.On("dk_" + goats.user_id + "/emoji");
             EXPECT_EQ(relayed.size(), 1u);
             if (!relayed.empty()) {
                 const auto message = ChalResponse::FromJson(relayed[0]);
                 EXPECT_TRUE(message && message->msg == emoji) << relayed[0];
             }
             return seen;
         },
         Outcome::Success, 6, nullptr},
        {"a message type the service does not know",
         [&] { return SendGameMsg(tigers, "dance", Auth(tigers) + "##" + session); },
         Outcome::Refused, 400, "Unknown message type."},
        {"an auth string that is not the sender's",
         [&] {
             // The tigers' id with the goats' token. The headers still carry the tigers' valid
             // record, so only the auth string inside the content can cause the refusal, and it
             // comes as an HTTP 401 without a text for the player.
             UserData other = tigers;
             other.api_access_token = goats.api_access_token;
             return SendGameMsg(tigers, "chal", chal(other, goats, Dormakel::TIGER, "AGZ"));
         },
         Outcome::HttpError, 401, nullptr},
    });
}

// One exchange judged at two levels: http and status say how the transfer went, outcome what the
// game makes of it. A refused login is Success with 200 on the first level and Refused on the
// second.
struct OutcomeCase {
    const char* what;
    // Changes a copy of the working configuration; an empty body leaves everything as it should
    // be.
    std::function<void(game::Config&)> tweak;
    bool signedIn;  // a user-bound request with the stored record; otherwise a login
    engine::HttpOutcome http;
    long status;
    Outcome outcome;
};

TEST_F(ServiceClientTest, EachOutcomeClassFromTheRealParts) {
    Keep(NewGuest());
    // No account has this address, so the service refuses the login.
    const std::string email = "nobody+" + server::crypto::RandomHex(4) + "@example.org";
    const std::string password = "12345678";
    // Has to outlive the cases, as one of their lambdas reads its port by reference.
    net_testing::ClosedPort closed;
    // The wrong key and the wrong prefix keep their length, so only the content differs. The
    // prefix is tried with a user-bound request because a login sends no user headers.
    const OutcomeCase cases[] = {
        {"answered", [](game::Config&) {}, true, engine::HttpOutcome::Success, 200,
         Outcome::Success},
        {"refused", [](game::Config&) {}, false, engine::HttpOutcome::Success, 200,
         Outcome::Refused},
        // The service's 401 carries a record; the HTTP error branch leaves it unread.
        {"a wrong API key",
         [](game::Config& c) { c.api_key = std::string(c.api_key.rbegin(), c.api_key.rend()); },
         false, engine::HttpOutcome::HttpError, 401, Outcome::HttpError},
        {"a wrong token prefix",
         [](game::Config& c) { c.token_prefix = std::string(c.token_prefix.size(), 'Q'); }, true,
         engine::HttpOutcome::HttpError, 401, Outcome::HttpError},
        {"nothing listens",
         [&](game::Config& c) {
             c.base_url = "https://127.0.0.1:" + std::to_string(closed.port());
         },
         false, engine::HttpOutcome::ConnectionFailure, 0, Outcome::NoAnswer},
        {"a certificate the game does not trust",
         [](game::Config& c) { c.ca_file = certs_->rogue_cert(); }, false,
         engine::HttpOutcome::ConnectionFailure, 0, Outcome::NoAnswer},
    };
    // Read once before the loop. Each case changes a fresh copy of it, so no change carries over
    // into the next case.
    const game::Config base = game::Config::Get();
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.what);
        game::Config tweaked = base;
        c.tweak(tweaked);
        // Lasts for one pass of the loop and has to stand before the request is built, which takes
        // its address and keys from the configuration.
        const ScopedConfig scoped(tweaked);
        const auto e =
            c.signedIn ? Ask<AuthorizeResponse>(Get(api().USER_INFO_REQUEST, Stored()))
                       : Ask<AuthorizeResponse>(SignIn(
                             api().LOGIN_URL, {{"emailAddress", email}, {"password", password}}));
        EXPECT_EQ(e.result.outcome, c.http) << e.result.error;
        EXPECT_EQ(e.result.status, c.status);
        EXPECT_EQ(e.outcome, c.outcome);
        // A record may be present only on the two branches that read one; HttpError and NoAnswer
        // must leave it empty.
        const bool read = c.outcome == Outcome::Success || c.outcome == Outcome::Refused;
        EXPECT_EQ(e.record.has_value(), read);
        // A failed transfer has to explain itself: the 401 answers as well as the two failed
        // connections.
        if (c.http != engine::HttpOutcome::Success) {
            EXPECT_FALSE(e.result.error.empty());
        }
    }
}

struct PasswordCase {
    std::string password;
    std::string nearMiss;  // what a lossy encoding would have made of it
};

// The exact login alone proves little. If registration and login damaged the password in the same
// way, it would still succeed. Only the refusal of the near miss shows that the service received
// the text unchanged.
TEST_F(ServiceClientTest, AwkwardPasswordsSignInAgainExactly) {
    // Each near miss follows from one mistake. "100%25sure" decoded once too often becomes
    // "100%sure", "a=b&c=d&e" cut at its first & becomes "a=b", and eight plus signs read as
    // spaces become eight blanks. The passwords have at least eight characters, as registration
    // requires.
    const PasswordCase cases[] = {
        {"p&ss=w+rd!", "p&ss=w rd!"},
        {"++++++++", "        "},
        {"a=b&c=d&e", "a=b"},
        {"100%25sure", "100%sure"},
        {"%zz%4%%%%", "%zz%4%%%"},
        {"  spaced out  ", "spaced out"},
        {"tab\there ok", "tab here ok"},
        // The same text with its o-umlaut decomposed: the bytes differ, so must the answer.
        {"G\xC3\xB6t \xE2\x82\xAC p\xC3\xA4ss", "Go\xCC\x88t \xE2\x82\xAC p\xC3\xA4ss"},
        {"##hash#tag##", "#hash#tag#"},
    };
    const DormakelAPI a = api();
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.password);
        Secret(c.password);
        // All cases share this test's one service, so each needs its own address; a repeated one
        // would be refused as already registered.
        const std::string email = "pw+" + server::crypto::RandomHex(5) + "@example.org";
        const auto registered =
            Ask<AuthorizeResponse>(SignIn(a.REGISTER_URL, {{"username", "Awkward1"},
                                                           {"emailAddress", email},
                                                           {"password", c.password},
                                                           {"gpn", ""},
                                                           {"gak", ""}}));
        // Fatal, because without the account the near miss would be refused for the wrong reason.
        ASSERT_EQ(registered.outcome, Outcome::Success) << SeenOf(registered).text;
        const auto login = [&](const std::string& pw) {
            return Ask<AuthorizeResponse>(
                SignIn(a.LOGIN_URL, {{"emailAddress", email}, {"password", pw}}));
        };
        EXPECT_EQ(login(c.password).outcome, Outcome::Success);
        const Seen miss = SeenOf(login(c.nearMiss));
        EXPECT_EQ(miss.outcome, Outcome::Refused);
        // The text shows that the login was refused over the credentials and not for some other
        // fault in the request.
        EXPECT_EQ(miss.text, kLoginRefused);
    }
}

}  // namespace
