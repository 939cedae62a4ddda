/*
 * Checks the form codec in both directions: values are joined to a body and decoded back, fixed
 * pairs pin the exact encoding, and hand-written bodies pin what decoding accepts. Decode gives an
 * optional result, so an empty body (no fields) stays distinct from a malformed one (no result).
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/net/FormCodec.h"

namespace {

using engine::form::Decode;
using engine::form::Encode;
using engine::form::Fields;
using engine::form::Join;

struct AwkwardValue {
    const char* what;
    std::string value;
};

// "%41%" would come back as "A%" if its percent signs were not escaped. The last value is built
// with its length, 7, because a plain C string would end at the NUL.
const AwkwardValue kAwkward[] = {
    {"ampersand", "a&b"},
    {"plus", "1+1"},
    {"equals", "x=y"},
    {"percent", "100%"},
    {"percent and hex", "%41%"},
    {"space", "two words "},
    {"non-ASCII", "G\xC3\xB6\xC3\xA7 \xE2\x82\xAC \xF0\x9F\x90\x85"},
    {"empty", ""},
    {"separators run together", "&&==++%%"},
    {"hash signs", "42##api##tok##ABZ"},
    {"control bytes", std::string("a\0b\r\nc\t", 7)},
};

TEST(FormCodecTest, AwkwardValuesSurviveTheRoundTrip) {
    for (const auto& c : kAwkward) {
        const Fields fields = {{"emailAddress", "a+b@example.org"}, {"password", c.value}};
        const std::string body = Join(fields);
        for (const char forbidden : {' ', '\r', '\n', '\0'}) {
            EXPECT_EQ(body.find(forbidden), std::string::npos) << c.what;
        }
        const auto back = Decode(body);
        ASSERT_TRUE(back) << c.what << ": " << body;
        EXPECT_EQ(*back, fields) << c.what << ": " << body;
    }
}

TEST(FormCodecTest, PlainWordsAndSpacesEncodeAsFormsExpect) {
    const std::pair<const char*, const char*> cases[] = {
        {"u=0", "u=0"},       {"a=pg", "a=pg"},     {"x=a b", "x=a+b"},
        {"x=a+b", "x=a%2Bb"}, {"x=~-._", "x=~-._"},
    };
    for (const auto& [field, expected] : cases) {
        const std::string text = field;
        const size_t eq = text.find('=');
        EXPECT_EQ(Join({{text.substr(0, eq), text.substr(eq + 1)}}), expected) << field;
    }
    EXPECT_EQ(Encode("\xFF"), "%FF");
}

TEST(FormCodecTest, DecodeReadsWhatBrowsersSend) {
    // Empty pieces between ampersands are skipped, a name without '=' has an empty value, only the
    // first '=' splits, and repeated names stay in order.
    const std::pair<const char*, Fields> cases[] = {
        {"", {}},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=x%2by+z", {{"a", "x+y z"}}},
        {"flag&a=", {{"flag", ""}, {"a", ""}}},
        {"&&a=1&", {{"a", "1"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"k%20ey=v", {{"k ey", "v"}}},
        {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
    };
    for (const auto& [body, expected] : cases) {
        const auto fields = Decode(body);
        ASSERT_TRUE(fields) << body;
        EXPECT_EQ(*fields, expected) << body;
    }
}

TEST(FormCodecTest, MalformedPercentEncodingsAreRefused) {
    // One bad escape refuses the whole body. "%-1" and "% 1" are here because number parsers such
    // as strtol accept a sign or a space.
    for (const char* body :
         {"a=%", "a=%4", "a=%G1", "a=%4G", "a=1&b=%", "%=1", "a=%%41", "a=%-1", "a=% 1"}) {
        EXPECT_FALSE(Decode(body)) << body;
    }
}

}  // namespace
