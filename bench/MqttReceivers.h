#pragma once

// Broker subscribers for load benchmarks: many MQTT connections spread over a few event loops,
// each loop one thread with its own epoll set, so that no single receiving thread limits what
// is measured. Every loop's CPU time can be read while it runs, so a run can tell whether its
// own receivers kept up.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct BrokerAddress {
    std::string host;
    int port = 0;
    std::string ca_file;
};

// CPU time of one thread (any thread of this process) and of whole processes.
int64_t ThreadCpuNs(unsigned long pthread_handle);
int64_t SelfThreadCpuNs();
// utime + stime of a process from /proc; -1 when it cannot be read.
int64_t ProcessCpuNs(int pid);

class MqttReceivers {
  public:
    // Called on a loop's thread for each message: the index the subscriber was added with, the
    // topic's last level and the payload.
    using OnMessage =
        std::function<void(int subscriber, std::string_view type, std::string_view payload)>;

    MqttReceivers(BrokerAddress broker, int loops, OnMessage on_message);
    ~MqttReceivers();
    MqttReceivers(const MqttReceivers&) = delete;
    MqttReceivers& operator=(const MqttReceivers&) = delete;

    // Before Start: one connection with this client id and login, subscribed to `topic` with
    // QoS 1.
    void Add(std::string client_id, std::string user, std::string password, std::string topic);
    // Connects everything and waits until all are subscribed or `wait` has passed; false with
    // a count in `error` otherwise.
    bool Start(std::chrono::duration<double> wait, std::string& error);

    int Loops() const;
    // CPU time each loop thread has used so far.
    std::vector<int64_t> LoopCpuNs() const;
    // Connections the broker has closed since Start.
    int Lost() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bench
