// The spill of stored records: what goes in comes back in order, and any
// failure gives it up instead of handing out wrong records.
#include "tool/stored_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tinrise {
namespace {

std::vector<std::uint8_t> numbered_records(std::size_t count, std::uint32_t size) {
  std::vector<std::uint8_t> records(count * size);
  for (std::size_t i = 0; i < records.size(); i++) records[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return records;
}

TEST(RecordSpill, GivesBackTheRecordsInTheirOrderAndNoMore) {
  RecordSpill spill;
  ASSERT_TRUE(spill.open(28, 10000));
  const std::vector<std::uint8_t> records = numbered_records(10000, 28);
  spill.append(records.data(), 4096);
  spill.append(records.data() + 4096 * 28, 10000 - 4096);
  EXPECT_FALSE(spill.ready());  // not before the writing ends
  spill.finish();
  ASSERT_TRUE(spill.ready());
  EXPECT_EQ(spill.records(), 10000u);
  std::vector<std::uint8_t> back(10000 * 28);
  ASSERT_TRUE(spill.read(back.data(), 37));
  ASSERT_TRUE(spill.read(back.data() + 37 * 28, 10000 - 37));
  EXPECT_EQ(back, records);
  // Past the last record the spill is given up.
  EXPECT_FALSE(spill.read(back.data(), 1));
  EXPECT_FALSE(spill.ready());
  EXPECT_EQ(spill.records(), 0u);
}

TEST(RecordSpill, IsNotMadeWithoutAFolderOrRoomForIt) {
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before ? before : "";
  setenv("TMPDIR", "/nonexistent/folder/for/tinrise", 1);
  RecordSpill spill;
  EXPECT_FALSE(spill.open(28, 10));
  EXPECT_FALSE(spill.ready());
  if (before) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_FALSE(spill.open(0, 10));
  // Not where the records would fill more than a quarter of the folder's room.
  EXPECT_FALSE(spill.open(28, std::uint64_t{1} << 60));
}

}  // namespace
}  // namespace tinrise
