#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace engine {

// Persistent key-value settings. Values keep the type they were written with; reading a key as
// another type gives the default. Every write is committed at once. A write answers whether it
// was saved; when it was not, the change still holds for this run (reads see it) and a failure
// has been logged, so callers that cannot report it may ignore the answer.
class SettingsStore {
  public:
    using Value = std::variant<int, float, std::string>;

    virtual ~SettingsStore() = default;

    virtual bool SetInt(const std::string& key, int value) = 0;
    virtual bool SetFloat(const std::string& key, float value) = 0;
    virtual bool SetString(const std::string& key, const std::string& value) = 0;
    virtual std::optional<Value> Get(const std::string& key) const = 0;
    // Deleting a key that is not there succeeds.
    virtual bool DeleteKey(const std::string& key) = 0;
    virtual bool DeleteAll() = 0;

    int GetInt(const std::string& key, int fallback = 0) const;
    float GetFloat(const std::string& key, float fallback = 0.0f) const;
    std::string GetString(const std::string& key, const std::string& fallback = "") const;
    bool HasKey(const std::string& key) const { return Get(key).has_value(); }
};

// In-memory store for tests and for runs that must not touch the disk; every write succeeds.
class MemorySettingsStore final : public SettingsStore {
  public:
    bool SetInt(const std::string& key, int value) override { return Put(key, value); }
    bool SetFloat(const std::string& key, float value) override { return Put(key, value); }
    bool SetString(const std::string& key, const std::string& value) override {
        return Put(key, value);
    }
    std::optional<Value> Get(const std::string& key) const override;
    bool DeleteKey(const std::string& key) override {
        values_.erase(key);
        return true;
    }
    bool DeleteAll() override {
        values_.clear();
        return true;
    }

  private:
    bool Put(const std::string& key, Value value) {
        values_[key] = std::move(value);
        return true;
    }

    std::map<std::string, Value> values_;
};

// SQLite-backed store. Reads come from memory; every write is committed to `file` before it
// returns. A file that SQLite finds is no database or is corrupt, or whose settings table is
// not this store's, is renamed to `<name>.corrupt-<unix time>` and replaced by an empty store.
// Any other failure to start (a full disk, an I/O error, a folder that cannot be made) leaves
// the file as it is: the run starts from what the file holds, read without changing it where it
// can be read, keeps its changes in memory, and its writes answer false (logged once, at start).
// Several processes may open the same file at once, a new one included. Failures are logged, never
// thrown. Safe to use from any thread. NaN floats are kept as NaN, but not their sign or payload.
class SqliteSettingsStore;
std::unique_ptr<SettingsStore> OpenSqliteSettingsStore(const std::filesystem::path& file);

// Where the game keeps its files: $XDG_DATA_HOME/dormakel, else ~/.local/share/dormakel, else
// ./dormakel-data. A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require.
std::filesystem::path DefaultDataDir();

}  // namespace engine
