/*
 * Checks the command-line parser by handing it argument lists directly, without starting the
 * application. A good list must give back an options value whose fields match the arguments; a bad
 * one must give none and fill the caller's error string instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Options.h"

namespace {

using app::ParseOptions;

TEST(OptionsTest, GoodCommandLines) {
    std::string error;
    auto o = ParseOptions({"--headless", "--script", "-", "--seed", "42", "--data-dir", "/tmp/d",
                           "--scene", "MenuScene", "--assets", "a", "--config", "c.json"},
                          error);
    // Stops the test here on a refusal, since the lines below dereference the result.
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->headless);
    EXPECT_EQ(*o->script, "-");
    EXPECT_EQ(*o->seed, 42u);
    EXPECT_EQ(*o->dataDir, "/tmp/d");
    EXPECT_EQ(*o->scene, "MenuScene");
    auto s = ParseOptions({"--script", "run.txt"}, error);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->headless) << "a script means a headless run";
    auto g = ParseOptions({"--game", "61"}, error);
    ASSERT_TRUE(g);
    EXPECT_EQ(*g->game, "61");
    auto p = ParseOptions({"--perft", "3"}, error);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p->perft, 3);
    auto a = ParseOptions({"--analyse", "txxxtxxxxxxxxxxxxxxxtxxxt g 20"}, error);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a->analyse, "txxxtxxxxxxxxxxxxxxxtxxxt g 20");
    // The upper-case extension passes, and a screenshot, unlike a script, leaves the headless flag
    // off.
    auto shot = ParseOptions({"--screenshot", "docs/Shot.PNG", "--scene", "ControlsScene"}, error);
    ASSERT_TRUE(shot) << error;
    EXPECT_EQ(*shot->screenshot, "docs/Shot.PNG");
    EXPECT_FALSE(shot->headless);
    auto window = ParseOptions({}, error);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->headless) << "no options: the window";
    EXPECT_FALSE(window->crashTest);
    auto crash = ParseOptions({"--headless", "--crash-test"}, error);
    ASSERT_TRUE(crash) << error;
    EXPECT_TRUE(crash->crashTest);
}

TEST(OptionsTest, BadCommandLinesGiveOneLineErrors) {
    // Rows need at least one argument, because the failure message reads args[0]. The 23-digit
    // seed overflows 64 bits, "dir/.png" has no file name before its extension, and the last two
    // rows fail only through the combination, as a.png alone is well formed.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--seed"},
        {"--seed", "-1"},
        {"--seed", "12x"},
        {"--seed", ""},
        {"--data-dir"},
        {"--script"},
        {"--perft", "0"},
        {"--analyse"},
        {"--perft", "99"},
        {"--scene"},
        {"extra"},
        {"--seed", "99999999999999999999999"},
        {"--screenshot"},
        {"--screenshot", "shot.jpg"},
        {"--screenshot", "shot"},
        {"--screenshot", ".png"},
        {"--screenshot", "dir/.png"},
        {"--screenshot", "a.png", "--script", "-"},
        {"--screenshot", "a.png", "--crash-test"},
    };
    for (const auto& args : bad) {
        // Fresh for each row, so a message left by an earlier row cannot satisfy the non-empty
        // check.
        std::string error;
        EXPECT_FALSE(ParseOptions(args, error)) << args[0];
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

}  // namespace
