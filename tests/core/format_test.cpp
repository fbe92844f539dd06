/*
 * Checks that formatted text is cut to the buffer, terminator included, while the full length is
 * returned.
 */
#include "core/format.h"

#include <gtest/gtest.h>

TEST(FormatString, BoundsTheBufferAndReportsTheWholeLength) {
  char buffer[8];
  EXPECT_EQ(formatString(buffer, sizeof(buffer), "CP%03u", 437u), 5);
  EXPECT_STREQ(buffer, "CP437");
  EXPECT_EQ(formatString(buffer, 4, "CP%03u", 437u), 5);
  EXPECT_STREQ(buffer, "CP4");
  EXPECT_EQ(formatString(buffer, 0, "%s", "abc"), 3);
}
