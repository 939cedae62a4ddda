/*
 * Checks how a line of text is fitted to a width: it keeps its size, shrinks, or at the smallest
 * size is cut and ends in an ellipsis.
 */
#include "game/ui/TextFit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using game::text_fit::FitLine;
using game::text_fit::kFitSlack;
using game::text_fit::TextWidth;

constexpr engine::Vec2 kRoom{420, 70};

TEST(FitLine, AShortTextKeepsItsSize) {
    const auto line = FitLine("Ann", 56.0f, 33.6f, kRoom);
    EXPECT_EQ(line.text, "Ann");
    EXPECT_FLOAT_EQ(line.fontSize, 56.0f);
}

TEST(FitLine, ALongerTextIsScaledDownToFitWhole) {
    const auto line = FitLine("WWWWWWWWW", 56.0f, 20.0f, kRoom);
    EXPECT_EQ(line.text, "WWWWWWWWW");
    EXPECT_LT(line.fontSize, 56.0f);
    EXPECT_LE(TextWidth(line.text, line.fontSize), kRoom.x * kFitSlack + 0.01f);
}

// The second text is 8 MiB long, so the cut also has to cope with huge input.
TEST(FitLine, WhatStillDoesNotFitIsCutWithAnEllipsis) {
    for (const std::string& text : {std::string(13, 'W'), std::string(8 << 20, 'x')}) {
        const auto line = FitLine(text, 56.0f, 33.6f, kRoom);
        EXPECT_FLOAT_EQ(line.fontSize, 33.6f);
        // One kept byte plus the ellipsis, which takes three bytes in UTF-8; a shorter result
        // would make the substr below throw.
        ASSERT_GE(line.text.size(), 4u);
        EXPECT_EQ(line.text.substr(line.text.size() - 3), "\u2026");
        EXPECT_EQ(line.text.substr(0, 3), text.substr(0, 3));
        EXPECT_LE(TextWidth(line.text, line.fontSize), kRoom.x * kFitSlack + 0.01f);
    }
}

TEST(FitLine, ACutNeverSplitsACharacter) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "\u00e9";  // two bytes each
    const auto line = FitLine(text, 56.0f, 33.6f, kRoom);
    const std::string kept = line.text.substr(0, line.text.size() - 3);
    // Two bytes per character, so an odd count means half a character was kept.
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(kept, text.substr(0, kept.size()));
}

}  // namespace
