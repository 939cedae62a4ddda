#pragma once

#include <sqlite3.h>

#include <atomic>

namespace store_test {

// An SQLite file layer over the default one that fails chosen calls, to show what a full disk
// or a failing device does without making one. It is the default layer while it lives, so the
// code under test opens its files through it unchanged; only one may exist at a time.
class FaultVfs {
  public:
    enum class Fault {
        None,
        // Nothing can grow: writes fail, and so does making room for the WAL index.
        DiskFull,
        // Reading the database file fails.
        ReadError,
        // The WAL file cannot be opened or created.
        WalUnopenable,
        // Another process holds the write lock for a moment: the first request for it is refused.
        WriteLockBusyOnce,
    };

    explicit FaultVfs(Fault fault);
    ~FaultVfs();
    FaultVfs(const FaultVfs&) = delete;
    FaultVfs& operator=(const FaultVfs&) = delete;

    void Set(Fault fault) { fault_ = fault; }
    Fault fault() const { return fault_; }
    sqlite3_vfs* base() const { return base_; }
    // Calls failed so far, so a test can tell that the fault was reached.
    int failures() const { return failures_; }
    void CountFailure() { ++failures_; }

  private:
    std::atomic<Fault> fault_;
    std::atomic<int> failures_{0};
    sqlite3_vfs* base_;
    sqlite3_vfs vfs_{};
};

}  // namespace store_test
