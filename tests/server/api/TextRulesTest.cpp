// The checks on texts that players send: names, e-mail addresses, passwords, avatar codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/Text.h"

namespace {

using namespace server::text;

// The pairs pin the accepted length from both sides: 5 units fail, 6 pass, 13 pass and 14 fail.
// Counting bytes would wrongly refuse the 26-byte name, and counting characters would wrongly
// accept the seven tigers.
TEST(TextRules, NamesCountUtf16UnitsAndRefuseSeparators) {
    const std::string e = "\xC3\xA9";              // é: one unit, two bytes
    const std::string tiger = "\xF0\x9F\x90\xAF";  // U+1F42F: two units, four bytes
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Abcdef", true},
        {"Abcde", false},
        {"Abcdefghijklm", true},
        {"Abcdefghijklmn", false},
        {times(e, 13), true},  // 26 bytes, 13 units
        {times(e, 14), false},
        {times(tiger, 6), true},   // 12 units
        {times(tiger, 7), false},  // 14 units, though only 7 characters
        {times(tiger, 3), true},   // 6 units
        {"Bob#Smith", false},      // would split the "##" fields
        {"Bob\nSmith", false},
        {"Bob\x7FSmith", false},
        {"Bob\xC3", false},  // cut UTF-8
        {"\xC0\xAF"
         "abcdef",
         false},  // overlong "/"
        {"\xED\xA0\x80"
         "abcdef",
         false},                 // a surrogate
        {"Robert'); --", true},  // quotes are data, not syntax
    };
    for (const auto& [name, ok] : cases) {
        EXPECT_EQ(IsValidUsername(name), ok) << name;
    }
    EXPECT_EQ(Utf16Length(times(tiger, 2)), 4u);
    // Malformed text has to give a false result, not a count of its readable part.
    EXPECT_FALSE(Utf16Length("\xF4\x90\x80\x80"));  // past U+10FFFF
}

TEST(TextRules, EmailPasswordAndAvatar) {
    EXPECT_TRUE(IsPlausibleEmail("a@b.c"));
    EXPECT_TRUE(IsPlausibleEmail("o'hara;--@example.org"));
    for (const char* bad : {"", "plain", "@example.org", "a@", "a@@b.c", "a b@c.d", "a@b\n.c"}) {
        EXPECT_FALSE(IsPlausibleEmail(bad)) << bad;
    }
    // The text has 250 + 5 = 255 characters and is otherwise well formed, so its length alone must
    // get it refused.
    EXPECT_FALSE(IsPlausibleEmail(std::string(250, 'a') + "@b.cd"));

    EXPECT_FALSE(IsAcceptablePassword("1234567"));
    EXPECT_TRUE(IsAcceptablePassword("12345678"));
    // Characters with a meaning in form encoding are ordinary ones in a password.
    EXPECT_TRUE(IsAcceptablePassword("a&b+c%d=e"));

    for (const char* ok : {"dk0", "dk9", "dk10", "dk30"})
        EXPECT_TRUE(IsAvatarCode(ok)) << ok;
    // The number runs from 0 to 30 without a leading zero, the prefix is case-sensitive, and
    // nothing may follow the digits.
    for (const char* bad : {"dk", "dk31", "dk07", "dk-1", "dk100", "ak5", "DK5", "dk5 ", "dk3a"}) {
        EXPECT_FALSE(IsAvatarCode(bad)) << bad;
    }
}

TEST(TextRules, SplitAndEscape) {
    // Four separators give five parts. The trailing one leaves an empty last part, and an empty
    // text still gives one part, not none.
    const auto parts = Split("1##key##TOKEN##-##", "##");
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[3], "-");
    EXPECT_EQ(parts[4], "");
    EXPECT_EQ(Split("", "##").size(), 1u);
    // Each character is replaced once: the ampersand of an entity just written must not be escaped
    // again.
    EXPECT_EQ(EscapeHtml("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

}  // namespace
