// dormakel-server: the game's backend service. HTTPS form API, storage, validated relay and
// publications to the broker.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "engine/core/Log.h"
#include "server/Config.h"
#include "server/Crypto.h"
#include "server/HttpsServer.h"
#include "server/Service.h"
#include "server/broker/BrokerLogins.h"
#include "server/broker/MqttPublisher.h"
#include "server/store/Store.h"

namespace {

constexpr const char* kUsage =
    "usage: dormakel-server --config FILE [--port N] [--db URL] [--port-file FILE]\n"
    "       dormakel-server --broker-login-hash < PASSWORD\n"
    "\n"
    "  --config FILE     JSON settings (listen, port, port_file, tls_cert, tls_key, db,\n"
    "                    public_url, api_key, token_prefix, reset_path, reset_field, broker,\n"
    "                    threads, limits, analysis); keep it readable by its owner only\n"
    "  --port N          listen on port N instead of the file's (0: any free port)\n"
    "  --db URL          sqlite:PATH or postgresql://... instead of the file's\n"
    "  --port-file FILE  where the chosen port is written once the service listens\n"
    "  --broker-login-hash  print the first line of standard input hashed as the broker's\n"
    "                    dynamic security plugin stores passwords, and exit\n"
    "  --help            this text\n"
    "\n"
    "SIGTERM or SIGINT stops the service; it exits with 0.\n";

// An optional left empty means the option was not given, which lets main tell that apart from a
// given value such as port 0 and override the config only in the second case.
struct Options {
    std::string config;
    std::optional<int> port;
    std::optional<std::string> db;
    std::optional<std::string> port_file;
};

// Nothing is delivered; every publication reports that.
class NoBroker final : public server::Publisher {
  public:
    bool Publish(const std::string&, const std::string&) override { return false; }
};

// Hands the code back so that main can report and leave in one statement; usage errors pass 2, the
// other failures keep 1.
int Fail(const std::string& line, int code = 1) {
    std::fprintf(stderr, "dormakel-server: %s\n", line.c_str());
    return code;
}

// 0 to go on, 1 for --help, 2 for a usage error (with `error` set), 3 for --broker-login-hash.
int ParseArgs(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return 1;
        // Accepted only as the sole argument; next to others it falls through to the check below
        // and is reported as unknown.
        if (arg == "--broker-login-hash" && argc == 2) return 3;
        if (arg != "--config" && arg != "--port" && arg != "--db" && arg != "--port-file") {
            error = "unknown option " + arg;
            return 2;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return 2;
        }
        // The next argument is taken as the value whatever it looks like, so "--config --port"
        // names a file "--port". An option given twice keeps its last value.
        const std::string value = argv[++i];
        if (arg == "--config") {
            options.config = value;
        } else if (arg == "--db") {
            options.db = value;
        } else if (arg == "--port-file") {
            options.port_file = value;
        } else {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            // strtol stops at the first character it cannot use: "80x" leaves end on "x" and is
            // refused. An empty value leaves end on the closing zero, hence its own test, and an
            // overflowing number comes back as the largest or smallest long, which the range
            // refuses.
            if (value.empty() || *end != '\0' || port < 0 || port > 65535) {
                error = "--port needs a number from 0 to 65535";
                return 2;
            }
            options.port = static_cast<int>(port);
        }
    }
    if (options.config.empty()) {
        error = "--config FILE is required";
        return 2;
    }
    return 0;
}

// Re-examines early time-out reports once a second until told to stop.
class Ticker {
  public:
    // The thread uses the relay by reference, so the relay must outlive this object.
    explicit Ticker(server::Relay& relay)
        : thread_([this, &relay] {
              std::unique_lock lock(mutex_);
              while (!stop_) {
                  // Waiting releases the mutex. An early wake-up without a stop does no harm: the
                  // checks merely run sooner than a second.
                  wake_.wait_for(lock, std::chrono::seconds(1));
                  if (stop_) break;
                  // The lock is not held during the checks, so the destructor can set the flag
                  // meanwhile; its join still waits for a running check to end.
                  lock.unlock();
                  try {
                      // An exception leaving the thread's function would end the whole process, so
                      // it is logged and the next round tries again.
                      relay.RunDueChecks();
                  } catch (const std::exception& e) {
                      engine::Log::Error(std::string("second look at reports failed: ") + e.what());
                  }
                  // Both the loop's test of stop_ and wait_for need the mutex held.
                  lock.lock();
              }
          }) {}
    ~Ticker() {
        {
            // Setting the flag under the mutex means the thread either sees it before it waits or
            // is already waiting when the notification comes; otherwise the wake-up could be
            // missed and the join last up to a second longer.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Declared last because members are initialised in this order: the thread starts at once and
    // uses the three above.
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    switch (ParseArgs(argc, argv, options, error)) {
        case 1:
            std::fputs(kUsage, stdout);
            return 0;
        case 2:
            std::fputs(kUsage, stderr);
            return Fail(error, 2);
        case 3: {
            // The password comes on standard input so that it is never an argument.
            if (!server::crypto::Init()) return Fail("libsodium cannot be initialised");
            std::string password;
            if (!std::getline(std::cin, password) || password.empty()) {
                return Fail("--broker-login-hash needs a password on standard input");
            }
            std::printf("%s\n", server::crypto::BrokerLoginHash(password).c_str());
            return 0;
        }
        default:
            break;
    }

    // Every thread started from here on leaves the stop signals to the main thread's wait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // A stop signal that arrives during start-up stays pending and is taken by sigwait further
    // down, so start-up is not cut off halfway.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the other side has closed then fails with an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);

    if (!server::crypto::Init()) return Fail("libsodium cannot be initialised");

    std::string warning;
    auto config = server::LoadConfig(options.config, error, warning);
    if (!config) return Fail(error);
    if (!warning.empty()) engine::Log::Warning(warning);
    // The command line wins over the file; "--port 0" does too, since the test is whether a value
    // is present, not whether it is non-zero.
    if (options.port) config->port = *options.port;
    if (options.db) config->db = *options.db;
    if (options.port_file) config->port_file = *options.port_file;
    // Files named in the config are checked before anything starts, so a typo costs one line.
    for (const auto& [key, path] :
         {std::pair<const char*, std::string>{"tls_cert", config->tls_cert},
          {"tls_key", config->tls_key},
          {"broker.ca_file", config->broker ? config->broker->ca_file : std::string()}}) {
        // An empty path, as ca_file is without a broker, is skipped here.
        if (!path.empty() && ::access(path.c_str(), R_OK) != 0) {
            return Fail(std::string("cannot read ") + key + " file " + path);
        }
    }

    std::unique_ptr<server::Store> store;
    try {
        store = server::OpenStore(config->db);
        store->Migrate();
    } catch (const std::exception& e) {
        return Fail(std::string("cannot open the database: ") + e.what());
    }

    std::unique_ptr<server::Publisher> publisher;
    std::unique_ptr<server::BrokerLogins> logins;
    // Declared outside the branch because the presence watcher further down connects with the same
    // settings.
    server::BrokerSettings settings;
    if (config->broker) {
        settings.host = config->broker->host;
        settings.port = config->broker->port;
        settings.ca_file = config->broker->ca_file;
        settings.user = config->broker->user;
        settings.password = config->broker->password;
        // Null means a refused login or failed TLS handshake and ends start-up; a broker that is
        // merely unreachable still gives a publisher, which keeps trying.
        publisher = server::ConnectPublisher(settings, error);
        if (!publisher) return Fail("cannot connect to the broker: " + error);
        if (!config->broker->admin_user.empty()) {
            // Works on a copy so that the admin's login does not replace the service's own in
            // settings.
            server::BrokerSettings admin = settings;
            admin.user = config->broker->admin_user;
            admin.password = config->broker->admin_password;
            logins = server::ConnectBrokerAdmin(admin, error);
            if (!logins) return Fail("cannot administer the broker's logins: " + error);
        } else {
            engine::Log::Warning("no broker admin configured: players get no broker login");
        }
    } else {
        engine::Log::Warning("no broker configured: match messages are not delivered");
        // The service takes a publisher by reference, so an object is needed even when nothing can
        // be sent.
        publisher = std::make_unique<NoBroker>();
    }

    const auto now = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
    };
    server::Service service(*config, *store, *publisher, now);
    // The pointer is null when no broker or no admin login is configured; logins keeps the
    // ownership.
    service.SetBrokerLogins(logins.get());
    // Before serving: the first analysis must not wait for the table.
    service.analyses().Preload();
    // Before the first request: a player who signs in and drops at once is noticed.
    std::unique_ptr<server::PresenceWatcher> presence;
    if (config->broker) {
        presence = server::PresenceWatcher::Start(settings, service.presence(), error);
        if (!presence) {
            // Unlike a failed publisher or admin connection, this does not stop the start: the
            // service runs on without the watcher.
            engine::Log::Error("players' presence is not watched: " + error);
        }
    }
    server::HttpsServer http(*config, service);
    if (!http.Start(error)) return Fail(error);

    {
        // The block ends the ticker before anything below is shut down, so no check is still
        // running when the publisher goes away.
        Ticker ticker(service.relay());
        int signal = 0;
        // Blocks the main thread until one of the two signals is pending; they must already be
        // blocked, as done above.
        sigwait(&stopSignals, &signal);
        engine::Log::Info(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    }
    // Requests end first, then the broker connections they may use. The publisher goes last and
    // waits briefly for unacknowledged messages; the service and store are destroyed only when
    // main returns.
    http.Stop();
    presence.reset();
    logins.reset();
    publisher.reset();
    return 0;
}
