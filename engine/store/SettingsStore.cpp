/*
 * Supplies the typed getters and the default data folder; the getters share one template over the
 * virtual Get, so a store implements only the untyped lookup.
 */
#include "engine/store/SettingsStore.h"

#include <cstdlib>

namespace engine {
namespace {
// Types must match exactly: an int 3 read as a float gives the fallback. Get returns its own copy,
// so moving the value out leaves the store untouched.
template <typename T>
T GetAs(const SettingsStore& store, const std::string& key, T fallback) {
    std::optional<SettingsStore::Value> value = store.Get(key);
    if (value) {
        if (T* typed = std::get_if<T>(&*value)) return std::move(*typed);
    }
    return fallback;
}

// An empty variable counts as unset, so DefaultDataDir moves on to its next choice.
const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}
}  // namespace

int SettingsStore::GetInt(const std::string& key, int fallback) const {
    return GetAs(*this, key, fallback);
}

float SettingsStore::GetFloat(const std::string& key, float fallback) const {
    return GetAs(*this, key, fallback);
}

std::string SettingsStore::GetString(const std::string& key, const std::string& fallback) const {
    return GetAs(*this, key, fallback);
}

std::optional<SettingsStore::Value> MemorySettingsStore::Get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::filesystem::path DefaultDataDir() {
    if (const char* xdg = NonEmptyEnv("XDG_DATA_HOME")) {
        std::filesystem::path base(xdg);
        if (base.is_absolute()) return base / "dormakel";
    }
    if (const char* home = NonEmptyEnv("HOME")) {
        return std::filesystem::path(home) / ".local" / "share" / "dormakel";
    }
    // This path is relative, so it depends on the working directory of the process.
    return std::filesystem::path(".") / "dormakel-data";
}

}  // namespace engine
