#pragma once

// Broker subscribers for load benchmarks: many MQTT connections spread over a few event loops,
// each loop one thread with its own epoll set, so that no single receiving thread limits what
// is measured. Every loop's CPU time can be read while it runs, so a run can tell whether its
// own receivers kept up.
//
// The loops may run in child processes: libmosquitto holds three descriptors a connection (the
// socket and a socket pair), so one process under a descriptor limit of 20,000 holds at most
// about 6,600 players. A child's loops pass each message, stamped with its arrival, through a
// pipe of their own to a reading thread of this process, and report their counts and CPU there.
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
// std::chrono::steady_clock, the same clock in every process of the machine, in nanoseconds.
int64_t SteadyNs();

class MqttReceivers {
  public:
    // Called for each message on a thread of this process, in the order the loop received
    // them: the index the subscriber was added with, the topic's last level, the payload and
    // when the message arrived (SteadyNs).
    using OnMessage = std::function<void(int subscriber, std::string_view type,
                                         std::string_view payload, int64_t arrived_ns)>;

    // `processes` above 1 runs the loops in that many child processes (at most one a loop).
    MqttReceivers(BrokerAddress broker, int loops, OnMessage on_message, int processes = 1);
    ~MqttReceivers();
    MqttReceivers(const MqttReceivers&) = delete;
    MqttReceivers& operator=(const MqttReceivers&) = delete;

    // Before Start: one connection with this client id and login, subscribed to `topic` with
    // QoS 1.
    void Add(std::string client_id, std::string user, std::string password, std::string topic);
    // Connects everything and waits until all are subscribed or `wait` has passed; false with
    // a count in `error` otherwise. A connection closed before its subscription was answered
    // is made again, a few times. With child processes, called while this process runs no
    // other thread.
    bool Start(std::chrono::duration<double> wait, std::string& error);

    int Loops() const;
    int Processes() const;
    // CPU time each receiving thread has used so far: every loop, and with child processes
    // also each loop's reading thread here.
    std::vector<int64_t> LoopCpuNs() const;
    // The child processes' ids, empty without them.
    std::vector<int> ChildPids() const;
    // Connections the broker has closed after their subscription.
    int Lost() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bench
