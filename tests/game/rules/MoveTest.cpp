#include "game/rules/Move.h"

#include <gtest/gtest.h>

namespace game {
namespace {

struct CodeCase {
    Move move;
    const char* code;
};

TEST(MoveCode, ExamplesEncodeAndDecode) {
    const CodeCase cases[] = {
        {Move(-1, 7, -1), "ZHZ"},   // placement on 7
        {Move(0, 1, -1), "ABZ"},    // step from 0 to 1
        {Move(12, 0, 6), "MAG"},    // capture from 12 to 0 over 6
        {Move::None(), "ZZZ"},      // no move
        {Move(24, 22, 23), "YWX"},  // the highest spots
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.move.Encode(), c.code);
        EXPECT_EQ(Move::Decode(c.code), c.move) << c.code;
    }
}

TEST(MoveCode, RoundTripsEveryValueInEveryPlace) {
    for (int v = -1; v <= 24; ++v) {
        for (const Move m : {Move(v, 3, -1), Move(-1, v, 5), Move(7, -1, v)}) {
            EXPECT_EQ(Move::Decode(m.Encode()), m) << m.Encode();
        }
    }
}

TEST(MoveCode, DecodeRefusesAnyLengthButThree) {
    for (const char* text : {"", "A", "AB", "ABCD", "ZZZZ"}) {
        EXPECT_EQ(Move::Decode(text), std::nullopt) << '"' << text << '"';
    }
}

TEST(MoveCode, DecodeReadsZAsMinusOneInEveryPlace) {
    EXPECT_EQ(Move::Decode("ZBC"), Move(-1, 1, 2));
    EXPECT_EQ(Move::Decode("AZC"), Move(0, -1, 2));
    EXPECT_EQ(Move::Decode("ABZ"), Move(0, 1, -1));
}

TEST(MoveCode, DecodeLeavesOtherCharactersToTheCaller) {
    // Not rejected: they give numbers outside the board, which the caller must check.
    EXPECT_EQ(Move::Decode("aA["), Move(32, 0, 26));
    const auto high = Move::Decode("\xC3\xA9Z");  // bytes, never negative spots
    ASSERT_TRUE(high.has_value());
    EXPECT_GT(high->FromPositon, 24);
    EXPECT_GT(high->ToPosition, 24);
}

TEST(MoveValue, DefaultIsTheNoMoveValue) {
    EXPECT_EQ(Move(), Move::None());
    EXPECT_EQ(Move().ToPosition, -1);
}

}  // namespace
}  // namespace game
