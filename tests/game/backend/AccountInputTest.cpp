#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "game/backend/LoginDialog.h"
#include "game/backend/ProfileSettingsDlg.h"

namespace {

using game::PassesEmailCheck;

bool RegexSays(const std::string& text) {
    static const std::regex pattern(game::kEmailPattern);
    return std::regex_search(text, pattern);
}

struct EmailCase {
    const char* text;
    bool passes;
};

TEST(EmailCheckTest, AgreesWithThePatternOnTheCasesThatMatter) {
    const EmailCase cases[] = {
        {"ann@example.com", true},
        {"a@b.co", true},
        {"first.last@mail-host.org", true},
        {"my address is ann@example.com, thanks", true},  // searched, not matched whole
        {"ann@example.c", false},                         // one letter after the last dot
        {"ann@example.c0m", false},
        {"ann@example.co", true},
        {"ann@.com", false},
        {"@example.com", false},
        {".@example.com", false},
        {"ann@example", false},
        {"ann@ex ample.com", false},
        {"ann@ex_ample.com", false},  // no underscore in the domain run
        {"ann@-.co", true},
        {"ann@x.|a", true},     // the bar is in [A-Z|a-z]
        {"a/b@x.io", true},     // the group's class is the range '.' to '_'
        {"A[B@x.io", true},     // ... which holds '[' as well
        {"ann@x.y.zz", false},  // the first full stop must be followed by two letters
        {"ann@x..zz", false},
        {"ann@x.ZZ", true},
        {"ann@x.Zz9", true},
        {"\xC3\xA9@x.io", false},
        {"", false},
        {"@", false},
        {"a@", false},
        {"a@b.", false},
        {"a@b.c", false},
        {"x a@@b.co", false},
        {"a@b@c.de", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PassesEmailCheck(c.text), c.passes) << c.text;
        EXPECT_EQ(RegexSays(c.text), c.passes) << "the pattern itself on " << c.text;
    }
}

TEST(EmailCheckTest, AgreesWithThePatternOnShortTextsOverItsAlphabet) {
    // Every character class of the pattern, and characters outside all of them.
    const std::string alphabet = "aZ9.-_@|/ ";
    std::mt19937 random(20261224);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 9);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += alphabet[pick(random)];
        ASSERT_EQ(PassesEmailCheck(text), RegexSays(text)) << "'" << text << "'";
    }
}

TEST(EmailCheckTest, LongTextsAreDecided) {
    // Inputs a backtracking search cannot finish: a long run of capitals without an "@", and
    // a pasted megabyte.
    EXPECT_FALSE(PassesEmailCheck(std::string(5000, 'A') + "!"));
    EXPECT_FALSE(PassesEmailCheck(std::string(1 << 20, '@')));
    EXPECT_TRUE(PassesEmailCheck(std::string(1 << 20, 'A') + "@b.cd"));
}

struct LengthCase {
    const char* text;
    size_t units;
};

TEST(Utf16LengthTest, CountsAsAPhoneTextFieldDoes) {
    const LengthCase cases[] = {
        {"", 0},
        {"abcdef", 6},
        {"J\xC3\xBCrgen", 6},     // two-byte character: one unit
        {"\xE2\x82\xAC", 1},      // three-byte character: one unit
        {"\xF0\x9F\x90\xAF", 2},  // beyond U+FFFF: two units
        {"ab\xF0\x9F\x90\xAF\xF0\x9F\x90\x90", 6},
        {"\xFF\xFE", 2},  // not UTF-8: a unit a byte
        {"\xE2\x82", 2},  // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(game::Utf16Length(c.text), c.units) << c.text;
    }
}

struct AvatarCase {
    const char* code;
    int number;
};

TEST(AvatarNumberTest, StoredCodesOutsideTheThirtyOneStartAtTheFirst) {
    const AvatarCase cases[] = {{"dk0", 0},   {"dk7", 7},          {"dk30", 30}, {"dk31", 0},
                                {"dk-1", 0},  {"dk", 0},           {"", 0},      {"dk7x", 0},
                                {"xx12", 12}, {"dk99999999999", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(game::ProfileSettingsDlg::AvatarNumber(c.code), c.number) << c.code;
    }
}

}  // namespace
