#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace engine {

// Persistent key-value settings. Values keep the type they were written with; reading a key as
// another type gives the default. Every write is committed at once.
class SettingsStore {
  public:
    using Value = std::variant<int, float, std::string>;

    virtual ~SettingsStore() = default;

    virtual void SetInt(const std::string& key, int value) = 0;
    virtual void SetFloat(const std::string& key, float value) = 0;
    virtual void SetString(const std::string& key, const std::string& value) = 0;
    virtual std::optional<Value> Get(const std::string& key) const = 0;
    virtual void DeleteKey(const std::string& key) = 0;
    virtual void DeleteAll() = 0;

    int GetInt(const std::string& key, int fallback = 0) const;
    float GetFloat(const std::string& key, float fallback = 0.0f) const;
    std::string GetString(const std::string& key, const std::string& fallback = "") const;
    bool HasKey(const std::string& key) const { return Get(key).has_value(); }
};

// In-memory store for tests and for runs that must not touch the disk.
class MemorySettingsStore final : public SettingsStore {
  public:
    void SetInt(const std::string& key, int value) override { values_[key] = value; }
    void SetFloat(const std::string& key, float value) override { values_[key] = value; }
    void SetString(const std::string& key, const std::string& value) override {
        values_[key] = value;
    }
    std::optional<Value> Get(const std::string& key) const override;
    void DeleteKey(const std::string& key) override { values_.erase(key); }
    void DeleteAll() override { values_.clear(); }

  private:
    std::map<std::string, Value> values_;
};

// SQLite-backed store. Reads come from memory; every write is committed to `file` before it
// returns. A file that cannot be read as a settings store is renamed to
// `<name>.corrupt-<unix time>` and replaced by an empty store; if no file can be used at all the
// result is an in-memory store. Failures are logged, never thrown. Safe to use from any thread.
// NaN floats are kept as NaN, but not their sign or payload.
class SqliteSettingsStore;
std::unique_ptr<SettingsStore> OpenSqliteSettingsStore(const std::filesystem::path& file);

// Where the game keeps its files: $XDG_DATA_HOME/dormakel, else ~/.local/share/dormakel, else
// ./dormakel-data. A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require.
std::filesystem::path DefaultDataDir();

}  // namespace engine
