/*
 * Holds the in-memory and SQLite settings stores to one contract, and checks how the default data
 * directory is chosen from the environment. The contract tests run once per Backend: they write
 * through store_, call Reread, and check what comes back. In the reopened variant Reread closes
 * and opens the database, so the values must have been saved. Teardown also requires that no
 * warning or error was logged. The directory test sets environment variables for one case at a
 * time and restores them.
 */
#include "engine/store/SettingsStore.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "StoreTestSupport.h"

namespace {
using engine::LogLevel;
using engine::SettingsStore;
using store_test::LogCapture;
using store_test::TempDir;
using Value = SettingsStore::Value;

// Sqlite and SqliteReopened use the same store class and differ only in what Reread does.
enum class Backend { Memory, Sqlite, SqliteReopened };

// The names also become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
const char* BackendName(Backend backend) {
    switch (backend) {
        case Backend::Memory:
            return "Memory";
        case Backend::Sqlite:
            return "Sqlite";
        case Backend::SqliteReopened:
            return "SqliteReopened";
    }
    return "Unknown";
}
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the enum.
void PrintTo(Backend backend, std::ostream* out) {
    *out << BackendName(backend);
}

// Both stores keep one contract. `Reread` restarts the SQLite store in the reopened variant, so
// every check there reads what reached the disk rather than the cache.
class SettingsStoreContractTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override { store_ = Open(); }
    void TearDown() override {
        // Closed before the log is read, so that a complaint made while closing fails the test
        // too.
        store_.reset();
        EXPECT_EQ(log_.At(LogLevel::Warning), std::vector<std::string>{});
        EXPECT_EQ(log_.At(LogLevel::Error), std::vector<std::string>{});
    }

    std::unique_ptr<SettingsStore> Open() {
        if (GetParam() == Backend::Memory) return std::make_unique<engine::MemorySettingsStore>();
        // Nested so that creating missing parent directories is exercised too.
        return engine::OpenSqliteSettingsStore(dir_.path() / "data" / "dormakel" / "settings.db");
    }

    // The old store is closed before the new one opens, so the two do not hold the database at
    // once. In the reopened variant this ends the life of any reference returned earlier, so
    // callers must take the new one.
    SettingsStore& Reread() {
        if (GetParam() == Backend::SqliteReopened) {
            store_.reset();
            store_ = Open();
        }
        return *store_;
    }

    // Declared first and so destroyed last, after the store that keeps its file in this directory.
    TempDir dir_;
    LogCapture log_;
    std::unique_ptr<SettingsStore> store_;
};

// Picks the setter from the type the variant holds. The last branch takes whatever is neither int
// nor float to be a string.
void Write(SettingsStore& store, const std::string& key, const Value& value) {
    if (const int* i = std::get_if<int>(&value)) {
        EXPECT_TRUE(store.SetInt(key, *i)) << key;
    } else if (const float* f = std::get_if<float>(&value)) {
        EXPECT_TRUE(store.SetFloat(key, *f)) << key;
    } else {
        EXPECT_TRUE(store.SetString(key, std::get<std::string>(value))) << key;
    }
}

// Exact comparison: floats bit for bit (so -0.0 differs from 0.0), any NaN equals any NaN.
::testing::AssertionResult SameValue(const std::optional<Value>& actual, const Value& expected) {
    if (!actual) return ::testing::AssertionFailure() << "key is missing";
    // Types are compared before values, so a float 3.0 that came back as the int 3 counts as a
    // failure.
    if (actual->index() != expected.index()) {
        return ::testing::AssertionFailure()
               << "stored as type " << actual->index() << ", written as " << expected.index();
    }
    if (const float* want = std::get_if<float>(&expected)) {
        const float got = std::get<float>(*actual);
        // NaN is unequal even to itself, so it needs its own case ahead of the comparison. Which
        // NaN came back is not checked.
        if (std::isnan(*want) && std::isnan(got)) return ::testing::AssertionSuccess();
        // Compares bits because == treats -0.0 and 0.0 as equal, though their patterns are
        // 0x80000000 and 0x00000000.
        if (std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(*want)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "float " << got << " != " << *want;
    }
    if (*actual != expected) return ::testing::AssertionFailure() << "value differs";
    return ::testing::AssertionSuccess();
}

TEST_P(SettingsStoreContractTest, ValuesKeepTheirTypeAndExactValue) {
    // Values that a careless conversion would change: a whole float must not turn into an int, the
    // string "42" must stay a string, and an empty string must differ from a missing key. The
    // empty key is an ordinary key.
    const std::vector<std::pair<std::string, Value>> cases = {
        {"int/zero", 0},
        {"int/negative", -1},
        {"int/min", INT_MIN},
        {"int/max", INT_MAX},
        {"float/tenth", 0.1f},
        {"float/third", 1.0f / 3.0f},
        {"float/negative zero", -0.0f},
        {"float/whole", 3.0f},
        {"float/smallest subnormal", std::numeric_limits<float>::denorm_min()},
        {"float/max", std::numeric_limits<float>::max()},
        {"float/lowest", std::numeric_limits<float>::lowest()},
        {"float/infinity", std::numeric_limits<float>::infinity()},
        {"float/negative infinity", -std::numeric_limits<float>::infinity()},
        {"float/nan", std::numeric_limits<float>::quiet_NaN()},
        {"string/empty", std::string()},
        {"string/digits", std::string("42")},
        {"string/utf8",
         std::string("tigre \xC3\xA9 ch\xC3\xA8vre \xF0\x9F\x90\x85\xF0\x9F\x90\x90")},
        {"string/whitespace", std::string(" line\nbreak\ttab ")},
        {"string/long", std::string(100000, 'g')},
        {"", std::string("empty key")},
    };
    // Everything is written before anything is read, so a write that disturbs another key shows up
    // as well.
    for (const auto& [key, value] : cases)
        Write(*store_, key, value);

    SettingsStore& store = Reread();
    for (const auto& [key, value] : cases) {
        EXPECT_TRUE(store.HasKey(key)) << key;
        EXPECT_TRUE(SameValue(store.Get(key), value)) << key;
    }
}

TEST_P(SettingsStoreContractTest, ReadingAsAnotherTypeGivesTheFallback) {
    store_->SetInt("int", 42);
    store_->SetFloat("float", 2.5f);
    store_->SetString("string", "text");
    store_->SetString("numeric string", "7");
    SettingsStore& store = Reread();

    // Holds what each getter should return when called with the fallbacks -1, -1.5 and "fallback".
    // A key answers only to the getter of its own type.
    struct Case {
        const char* key;
        int as_int;
        float as_float;
        std::string as_string;
    };
    // No conversion takes place. For "float", GetInt gives the fallback -1 and not 2, and the
    // string "7" is not parsed as a number.
    const Case cases[] = {
        {"int", 42, -1.5f, "fallback"},     {"float", -1, 2.5f, "fallback"},
        {"string", -1, -1.5f, "text"},      {"numeric string", -1, -1.5f, "7"},
        {"missing", -1, -1.5f, "fallback"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.GetInt(c.key, -1), c.as_int) << c.key;
        EXPECT_EQ(store.GetFloat(c.key, -1.5f), c.as_float) << c.key;
        EXPECT_EQ(store.GetString(c.key, "fallback"), c.as_string) << c.key;
    }
    // Without an explicit fallback, a mismatched type gives 0, 0.0 or an empty string.
    EXPECT_EQ(store.GetInt("string"), 0);
    EXPECT_EQ(store.GetFloat("int"), 0.0f);
    EXPECT_EQ(store.GetString("float"), "");
}

TEST_P(SettingsStoreContractTest, OverwriteAndDeleteAreKept) {
    // The second write replaces the type along with the value, so reading the key as an int below
    // must give the fallback.
    store_->SetInt("changes type", 1);
    store_->SetString("changes type", "now a string");
    store_->SetFloat("changes value", 1.0f);
    store_->SetFloat("changes value", 2.0f);
    store_->SetInt("deleted", 5);
    store_->SetInt("kept", 6);
    EXPECT_TRUE(store_->DeleteKey("deleted"));
    // Deleting a missing key counts as success, since the key is absent afterwards either way.
    EXPECT_TRUE(store_->DeleteKey("never written"));

    SettingsStore& store = Reread();
    EXPECT_TRUE(SameValue(store.Get("changes type"), std::string("now a string")));
    EXPECT_EQ(store.GetInt("changes type", -1), -1);
    EXPECT_EQ(store.GetFloat("changes value"), 2.0f);
    EXPECT_FALSE(store.HasKey("deleted"));
    EXPECT_EQ(store.Get("deleted"), std::nullopt);
    EXPECT_EQ(store.GetInt("kept"), 6);

    // A deleted key can be written again, with any type.
    store.SetFloat("deleted", 0.5f);
    // Reread may replace the store here, so the reference named store must not be used from this
    // point on. The lines below ask for a new one each time.
    EXPECT_EQ(Reread().GetFloat("deleted"), 0.5f);

    EXPECT_TRUE(Reread().DeleteAll());
    // Reopened after clearing, so the deletion itself must have reached the disk and not just the
    // cache.
    SettingsStore& cleared = Reread();
    for (const char* key : {"changes type", "changes value", "deleted", "kept"}) {
        EXPECT_FALSE(cleared.HasKey(key)) << key;
    }
    cleared.SetInt("after clear", 9);
    EXPECT_EQ(Reread().GetInt("after clear"), 9);
}

TEST_P(SettingsStoreContractTest, SqlMetacharactersAreStoredVerbatim) {
    // Quotes, statement separators, LIKE and GLOB wildcards and parameter markers, in keys as well
    // as values. They come back unchanged only if the store treats them as data and not as SQL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"it's", "O'Brien's \"quoted\" value"},
        {"'; DROP TABLE settings; --", "'); DELETE FROM settings; --"},
        {"a;b;c", "x;y"},
        {"100%_like", "%_*?[]"},
        {"?1 :name @p $v", "?2"},
        {"back\\slash", "\\'\\\""},
        // Keys compare exactly: no case folding, no trimming.
        {"Volume", "upper"},
        {"volume", "lower"},
        {"volume ", "trailing space"},
    };
    for (const auto& [key, value] : cases)
        store_->SetString(key, value);

    SettingsStore& store = Reread();
    // The fallback matches none of the values, so a lost key cannot pass for a stored one.
    for (const auto& [key, value] : cases)
        EXPECT_EQ(store.GetString(key, "<missing>"), value) << key;
    // Two other spellings of this key were written, so a lookup that ignored case would find one.
    EXPECT_FALSE(store.HasKey("VOLUME"));
}

// Runs each contract test three times and appends the backend's name, so a failure shows which
// store broke the contract.
INSTANTIATE_TEST_SUITE_P(Backends, SettingsStoreContractTest,
                         ::testing::Values(Backend::Memory, Backend::Sqlite,
                                           Backend::SqliteReopened),
                         [](const ::testing::TestParamInfo<Backend>& param_info) {
                             return std::string(BackendName(param_info.param));
                         });

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
  public:
    // The name pointer is kept, not copied, so it must stay valid for the whole scope, as a string
    // literal does. A null value unsets the variable, which differs from setting it to an empty
    // string.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string because the pointer from getenv may stop being
        // valid once the environment changes.
        if (const char* old = getenv(name)) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Restores the earlier value, or unsets the variable if there was none, so later tests see the
    // environment as it was.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DefaultDataDirTest, PrefersXdgThenHomeThenWorkingDirectory) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        std::filesystem::path expected;
    };
    // XDG_DATA_HOME counts only as an absolute path. An empty or relative one is passed over for
    // HOME, and an unset or empty HOME leads to a directory under the working one. The fifth row
    // shows that HOME is not needed when the first is usable.
    const Case cases[] = {
        {"/xdg/data", "/home/p", "/xdg/data/dormakel"},
        {"", "/home/p", "/home/p/.local/share/dormakel"},
        {nullptr, "/home/p", "/home/p/.local/share/dormakel"},
        {"relative/data", "/home/p", "/home/p/.local/share/dormakel"},
        {"/xdg/data", nullptr, "/xdg/data/dormakel"},
        {nullptr, "", "./dormakel-data"},
        {nullptr, nullptr, "./dormakel-data"},
    };
    for (const Case& c : cases) {
        // Both guards live for one pass of the loop, so each case starts from the original
        // environment and not from the previous case's values.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(engine::DefaultDataDir(), c.expected)
            << "XDG_DATA_HOME=" << (c.xdg ? c.xdg : "<unset>")
            << " HOME=" << (c.home ? c.home : "<unset>");
    }
}

}  // namespace
