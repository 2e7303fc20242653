/*
 * Checks extra-attribute descriptors and sets of them: the byte size each data type takes, the
 * defaults and raw byte layout of a new descriptor, how a stored value is decoded with scale and
 * offset, and how a set keeps its attributes packed end to end through add, remove and trimming to
 * a record's extra bytes.
 */
#include "las/core/las_attribute.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tinrise {
namespace {

TEST(LASextraAttribute, ByteSizeOfEveryDataTypeFamily) {
  struct Case { std::uint8_t type; int size; };
  const Case cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {6, 4}, {7, 8}, {8, 8}, {9, 4},
                        {10, 8}, {11, 2}, {20, 16}, {23, 6}, {30, 24}, {31, 0}};
  // Type 0 has no fixed size: its byte count comes from options, 5 here.
  for (const Case& c : cases) EXPECT_EQ(LASextraAttribute(c.type, "a", "b").byte_size(), c.size) << int(c.type);
  LASextraAttribute undocumented(0, "raw", "");
  undocumented.options = 5;
  EXPECT_EQ(undocumented.byte_size(), 5);
}

TEST(LASextraAttribute, NewAttributeHasUnitScaleAndCutTexts) {
  LASextraAttribute a(9, "a name that is much longer than thirty-two bytes", "d");
  EXPECT_EQ(a.scale[0], 1.0);
  EXPECT_EQ(a.scale[2], 1.0);
  EXPECT_EQ(a.options, 0);
  // The name is cut to its first 32 bytes, with no terminator kept.
  EXPECT_EQ(std::memcmp(a.name, "a name that is much longer than ", 32), 0);
  a.set_scale(0.01);
  a.set_offset(2.0);
  // set_scale and set_offset each set their own bit of options, 0x08 and 0x10, together 0x18.
  EXPECT_EQ(a.options, 0x18);
  // The descriptor is read as raw bytes: its data type sits at offset 2 and the first scale at
  // offset 112.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&a);
  EXPECT_EQ(raw[2], 9);
  double scale;
  std::memcpy(&scale, raw + 112, 8);
  EXPECT_EQ(scale, 0.01);
}

TEST(LASextraAttribute, ValueAppliesScaleAndOffsetOnlyWhenValid) {
  LASextraAttribute plain(4, "i16", "");
  // 0xFFF6 read little-endian as a signed 16-bit value is -10; scaled, -10 * 0.5 + 100 gives 95.
  const std::uint8_t bytes[2] = {0xF6, 0xFF};  // -10
  EXPECT_EQ(plain.value_at(bytes), -10.0);
  LASextraAttribute scaled(4, "i16", "");
  scaled.set_scale(0.5);
  scaled.set_offset(100.0);
  EXPECT_EQ(scaled.value_at(bytes), 95.0);
}

TEST(LASextraAttributeSet, OffsetsStayContiguousThroughAddAndRemove) {
  LASextraAttributeSet set;
  LASextraAttribute nothing(0, "none", "");
  // Type 0 with options 0 has size 0 and is refused with -1; accepted attributes get their index
  // as the result.
  EXPECT_EQ(set.add_attribute(nothing), -1);
  EXPECT_EQ(set.add_attribute(LASextraAttribute(6, "first", "")), 0);
  EXPECT_EQ(set.add_attribute(LASextraAttribute(23, "second", "")), 1);
  EXPECT_EQ(set.add_attribute(LASextraAttribute(1, "third", "")), 2);
  // Sizes 4, 6 and 1 placed end to end give offsets 0, 4 and 10; removing the first moves the
  // others to 0 and 6, 7 bytes in all.
  EXPECT_EQ(set.attribute_offsets, (std::vector<std::int32_t>{0, 4, 10}));
  EXPECT_EQ(set.attribute_lengths, (std::vector<std::int32_t>{4, 6, 1}));
  EXPECT_EQ(set.find_attribute("second"), 1);
  // Only a whole name matches, not a prefix.
  EXPECT_EQ(set.find_attribute("secon"), -1);
  set.remove_attribute(0);
  EXPECT_EQ(set.attribute_offsets, (std::vector<std::int32_t>{0, 6}));
  EXPECT_EQ(set.find_attribute("third"), 1);
  EXPECT_EQ(set.attributes_size(), 7);
  set.remove_attribute(0);
  set.remove_attribute(0);
  EXPECT_EQ(set.attribute_count(), 0);
}

TEST(LASextraAttributeSet, AttributesWithinTheExtraBytesOfARecord) {
  LASextraAttribute raw3(0, "raw", "");
  raw3.options = 3;
  LASextraAttribute empty(0, "empty", "");
  struct Case {
    const char* what;
    std::vector<LASextraAttribute> list;
    int extra_bytes;
    int within;
  };
  const LASextraAttribute u16(3, "u16", ""), i32(6, "i32", ""), undefined(31, "undefined", ""), f64x3(30, "xyz", "");
  // Leading attributes are counted while they fit: 2 + 4 + 3 fills 9 exactly, 2 + 4 = 6 is over 5
  // so only one fits, 24 bytes is over 23, and the undefined type ends the count even with room
  // left.
  const Case cases[] = {
      {"none", {}, 0, 0},
      {"exactly filled", {u16, i32, raw3}, 9, 3},
      {"room to spare", {u16, i32}, 100, 2},
      {"the last one byte over", {u16, i32}, 5, 1},
      {"the first over", {f64x3}, 23, 0},
      {"an undefined type stops the list", {u16, undefined, i32}, 100, 1},
      {"an empty undocumented run fits anywhere", {empty, u16, empty}, 2, 3},
      {"no extra bytes", {u16}, 0, 0},
  };
  for (const Case& c : cases) {
    LASextraAttributeSet set;
    set.load_attributes(static_cast<int>(c.list.size()), c.list.data());
    EXPECT_EQ(set.attributes_within(c.extra_bytes), c.within) << c.what;
    set.keep_attributes(c.within);
    EXPECT_EQ(set.attribute_count(), c.within) << c.what;
    EXPECT_LE(set.attributes_size(), c.extra_bytes) << c.what;
  }
}

}  // namespace
}  // namespace tinrise
