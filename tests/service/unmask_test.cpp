// Splitting a packed status word: bit 0, bits 1 and 2, bit 3; no other bit
// counts.
#include <gtest/gtest.h>

#include "talvane_admin.h"

namespace {

TEST(Unmask, SplitsBitZeroBitsOneAndTwoAndBitThree) {
  struct Case {
    int32_t word;
    int32_t bits1To2;
    int32_t bit0;
    int32_t bit3;
  };
  // For example, 0x7FFFFFF5 ends in binary 0101: bit 0 is 1, bits 1 and 2 give 2, and bit 3 is 0.
  // The negative words show that the sign bit does not spill into the results.
  const Case cases[] = {
      {0, 0, 0, 0},   {15, 3, 1, 1}, {6, 3, 0, 0},          {9, 0, 1, 1},
      {-16, 0, 0, 0}, {-1, 3, 1, 1}, {2, 1, 0, 0},          {4, 2, 0, 0},
      {8, 0, 0, 1},   {1, 0, 1, 0},  {0x7FFFFFF5, 2, 1, 0}, {INT32_MIN, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // No split can yield -7, so an output left unwritten fails the comparison.
    int32_t bits1To2 = -7, bit0 = -7, bit3 = -7;
    EXPECT_EQ(UnmaskTalvaneStatuses(c.word, &bits1To2, &bit0, &bit3), 0);
    EXPECT_EQ(bits1To2, c.bits1To2) << c.word;
    EXPECT_EQ(bit0, c.bit0) << c.word;
    EXPECT_EQ(bit3, c.bit3) << c.word;
  }
}

TEST(Unmask, NullOutputsAreSkipped) {
  int32_t bit3 = -7;
  EXPECT_EQ(UnmaskTalvaneStatuses(15, nullptr, nullptr, &bit3), 0);
  EXPECT_EQ(bit3, 1);
  EXPECT_EQ(UnmaskTalvaneStatuses(15, nullptr, nullptr, nullptr), 0);
}

}  // namespace
