/*
 * Checks an area that hands out space as offsets into one block, which grows in pages of 4096
 * bytes. The parameterised cases reserve a filler and then one item, and compare the offset, the
 * used size and the allocated size. The other tests cover data saved before growth, refused
 * reservations that must change nothing, and handing the block to a new owner. Items are found
 * again through their offsets, since growth may move the block.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "tables/text/table_area.h"
#include "tests/support/captured_stream.h"

namespace {

bool allZero(const TableArea *area, unsigned from, unsigned to) {
  for (unsigned index = from; index < to; ++index) {
    if (area->block[index]) return false;
  }
  return true;
}

// The last three figures follow from the first three: offset is usedBefore rounded up to
// alignment, used is offset plus size, and allocated is the next multiple of 4096 strictly above
// used.
struct Reservation {
  unsigned usedBefore;  // reached first with an unaligned filler
  size_t size;
  size_t alignment;
  unsigned offset;
  unsigned used;
  unsigned allocated;
};

void PrintTo(const Reservation &reservation, std::ostream *stream) {
  *stream << reservation.size << " bytes aligned to " << reservation.alignment << " after " << reservation.usedBefore;
}

class TableAreaReservation : public testing::TestWithParam<Reservation> {};

TEST_P(TableAreaReservation, AlignsGrowsByPagesAndZeroFills) {
  const Reservation &expected = GetParam();
  OwnedTableArea area(newTableArea());
  ASSERT_TRUE(area);
  if (expected.usedBefore) {
    TableOffset filler;
    // Alignment 1 lets the filler end at exactly usedBefore bytes, odd values included.
    ASSERT_TRUE(allocateTableSpace(area.get(), &filler, expected.usedBefore, 1));
    std::fill(area->block, area->block + expected.usedBefore, 0xAA);
  }

  TableOffset offset = 0xFFFFFFFF;
  ASSERT_TRUE(allocateTableSpace(area.get(), &offset, expected.size, expected.alignment));
  EXPECT_EQ(offset, expected.offset);
  EXPECT_EQ(getTableAreaUsed(area.get()), expected.used);
  EXPECT_EQ(area->size, expected.allocated);
  // Starting at the end of the filler, this covers the alignment gap, the item itself and the
  // unused rest of the last page.
  EXPECT_TRUE(allZero(area.get(), expected.usedBefore, area->size));
}

INSTANTIATE_TEST_SUITE_P(Cases, TableAreaReservation,
                         testing::Values(
                             // a first header-sized reservation in an empty area
                             Reservation{0, 808, 4, 0, 808, 4096},
                             // the gap left by alignment stays zero
                             Reservation{809, 4, 4, 812, 816, 4096},
                             // ending exactly on a page boundary grows past it
                             Reservation{0, 4096, 4, 0, 4096, 8192}, Reservation{4000, 4192, 1, 4000, 8192, 12288},
                             // an empty reservation only aligns
                             Reservation{809, 0, 1, 809, 809, 4096}, Reservation{809, 0, 8, 816, 816, 4096},
                             // a wide-character header, as the text tables reserve it
                             Reservation{0, 1576, 4, 0, 1576, 4096}));

TEST(TableArea, SaveCopiesAndOffsetsOutliveGrowth) {
  OwnedTableArea area(newTableArea());
  const uint32_t first = 0x11223344;
  TableOffset firstOffset;
  ASSERT_TRUE(saveTableData(area.get(), &firstOffset, &first, sizeof(first), 4));

  // Many pages later the first item is still found from its offset.
  const std::vector<unsigned char> page(5000, 0x5A);
  TableOffset pageOffset;
  ASSERT_TRUE(saveTableData(area.get(), &pageOffset, page.data(), page.size(), 1));
  // Alignment 1 puts the page straight after the 4-byte item; 4 + 5000 = 5004 bytes then need two
  // pages, 8192.
  EXPECT_EQ(pageOffset, 4u);
  EXPECT_EQ(*static_cast<uint32_t *>(getTableItem(area.get(), firstOffset)), first);
  EXPECT_EQ(static_cast<unsigned char *>(getTableItem(area.get(), pageOffset))[4999], 0x5A);
  EXPECT_EQ(area->size, 8192u);
}

TEST(TableArea, RefusedReservationLeavesTheAreaAsItWas) {
  OwnedTableArea area(newTableArea());
  ASSERT_TRUE(allocateTableSpace(area.get(), nullptr, 100, 1));
  unsigned char *block = area->block;

  // Each of these would wrap the 32-bit offsets or the page rounding.
  const size_t sizes[] = {size_t{UINT32_MAX} + 1, UINT32_MAX, UINT32_MAX - 100, UINT32_MAX - 4096};
  // With 100 bytes used, UINT32_MAX - 100 ends at UINT32_MAX, which still fits an offset, but
  // rounding that up to a page does not. UINT32_MAX - 4096 ends inside the last page and fails in
  // the same way.
  for (size_t size : sizes) {
    CapturedStderr captured;
    // A recognisable value, to show that a refusal writes nothing to the caller's offset.
    TableOffset offset = 7;
    EXPECT_FALSE(allocateTableSpace(area.get(), &offset, size, 4)) << size;
    EXPECT_NE(captured.take().find("malloc"), std::string::npos);
    EXPECT_EQ(offset, 7u);
    EXPECT_EQ(area->block, block);
    EXPECT_EQ(area->size, 4096u);
    EXPECT_EQ(getTableAreaUsed(area.get()), 100u);
  }
}

TEST(TableArea, DetachedBlockIsNotFreedWithTheArea) {
  OwnedTableArea area(newTableArea());
  ASSERT_TRUE(allocateTableSpace(area.get(), nullptr, 10, 1));
  std::unique_ptr<unsigned char, decltype(&std::free)> image(static_cast<unsigned char *>(getTableItem(area.get(), 0)),
                                                             &std::free);
  // The pointer has to be taken before this call, which clears the area's fields without freeing
  // the block. From here image is the only owner; if the area freed the block too, it would be
  // released twice.
  resetTableArea(area.get());
  EXPECT_EQ(area->block, nullptr);
  EXPECT_EQ(area->size, 0u);
  EXPECT_EQ(getTableAreaUsed(area.get()), 0u);
  area.reset();
  image.get()[9] = 1;  // still ours; the sanitizer would object otherwise
}

}  // namespace
