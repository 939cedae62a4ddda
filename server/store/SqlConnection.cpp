/*
 * Holds what does not depend on the driver: reading result cells, lending connections and wrapping
 * a write in a transaction. The pool's idle list, waiter queue and open count change under one
 * mutex; the count covers connections that are idle, lent or still being opened.
 */
#include "server/store/SqlConnection.h"

#include <charconv>

namespace server::sql {

const std::optional<std::string>& Rows::Cell(size_t row, int column) const {
    if (column < 0 || column >= columns_ || row >= size()) {
        throw StoreError("result cell out of range");
    }
    // Cells lie row after row: with 3 columns, row 2, column 1 is cell 7.
    return cells_[row * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
}

int64_t Rows::Int(size_t row, int column) const {
    const auto& cell = Cell(row, column);
    // NULL reads as 0, but an empty text or one like "12x" throws.
    if (!cell) return 0;
    int64_t value = 0;
    const char* end = cell->data() + cell->size();
    const auto [ptr, ec] = std::from_chars(cell->data(), end, value);
    if (ec != std::errc() || ptr != end) throw StoreError("stored value is not a whole number");
    return value;
}

std::unique_ptr<Connection> Pool::Take() {
    std::unique_lock lock(mutex_);
    if (waiters_.empty() && !idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return connection;
    }
    if (waiters_.empty() && open_count_ < max_open_) {
        ++open_count_;
    } else {
        // Served in the order they came: a connection given back goes to the oldest waiter,
        // never to a caller that happens to arrive just then.
        Waiter waiter;
        waiters_.push_back(&waiter);
        waiter.wake.wait(lock, [&] { return waiter.given || waiter.may_open; });
        if (waiter.given) return std::move(waiter.given);
    }
    // Opening may be slow, so it runs unlocked. The place is already counted, here or in
    // PassOnSlot, which keeps the bound; a failed opening must give it back and wake the next
    // waiter.
    lock.unlock();
    try {
        return open_();
    } catch (...) {
        lock.lock();
        --open_count_;
        PassOnSlot();
        throw;
    }
}

void Pool::Give(std::unique_ptr<Connection> connection) {
    if (!connection) return;
    std::unique_ptr<Connection> closing;  // closed after the lock is released
    std::lock_guard lock(mutex_);
    if (connection->Broken()) {
        closing = std::move(connection);
        --open_count_;
        PassOnSlot();
        return;
    }
    if (waiters_.empty()) {
        idle_.push_back(std::move(connection));
        return;
    }
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    next->given = std::move(connection);
    next->wake.notify_one();
}

void Pool::PassOnSlot() {
    if (waiters_.empty() || open_count_ >= max_open_) return;
    ++open_count_;
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    next->may_open = true;
    next->wake.notify_one();
}

void Database::Write(const std::function<void(Connection&)>& body) {
    auto lease = Acquire(TxKind::Write);
    Connection& c = **lease;
    c.Begin(TxKind::Write);
    try {
        body(c);
        // Inside the try so that a failed commit is rolled back too. The lease ends after the
        // rollback, so the pool sees a broken mark set by it.
        c.Commit();
    } catch (...) {
        c.Rollback();
        throw;
    }
}

}  // namespace server::sql
