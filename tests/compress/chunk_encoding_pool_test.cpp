// Chunks encoded on several threads are the bytes the writing thread alone
// writes, whether the records come as points or as stored records, for
// pointwise and layered chunks, chunk sizes that do and do not divide the
// count, and outputs that cannot seek; and an output that refuses its bytes
// ends the writing without a hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress/las_point_writer.h"
#include "compress/raw_record_layout.h"
#include "las/core/bytestream_array.h"
#include "las/core/las_point.h"
#include "las/core/pakmor.h"
#include "support/las_bytes.h"
#include "support/survey_records.h"

namespace tinrise {
namespace {

using test::Bytes;

// An output that takes `room` bytes, then refuses every write; it can seek
// or not.
class LimitedOutput final : public ByteStreamOut {
 public:
  LimitedOutput(std::int64_t room, bool seekable) : room_(room), seekable_(seekable) {}
  bool write_byte(std::uint8_t byte) override { return write_bytes(&byte, 1); }
  bool write_bytes(const void* bytes, std::size_t count) override {
    if (array_.tell() + static_cast<std::int64_t>(count) > room_) return false;
    return array_.write_bytes(bytes, count);
  }
  bool can_seek() const override { return seekable_; }
  std::int64_t tell() const override { return array_.tell(); }
  bool seek(std::int64_t position) override { return seekable_ && array_.seek(position); }
  bool seek_from_end() override { return seekable_ && array_.seek_from_end(); }
  Bytes bytes() const { return Bytes(array_.get_data(), array_.get_data() + array_.get_size()); }

 private:
  ByteStreamOutArray array_;
  std::int64_t room_;
  bool seekable_;
};

struct Encoding {
  Bytes bytes;
  bool written = true;  // every write and the end said so
};

Encoding encode(const Pakmor& config, const Bytes& records, std::uint32_t record_size, unsigned threads,
                bool as_records, std::int64_t room = INT64_MAX, bool seekable = true) {
  LASpoint point;
  EXPECT_TRUE(point.init(nullptr, config.items));
  raw_record_layout layout;
  layout.build(config.num_items(), config.items.data());
  LASpointWriter writer;
  EXPECT_TRUE(writer.setup(config.num_items(), config.items.data(), &config)) << writer.last_error();
  writer.encode_in_parallel(threads);
  LimitedOutput out(room, seekable);
  Encoding result;
  EXPECT_TRUE(writer.init(&out));
  const std::uint32_t count = static_cast<std::uint32_t>(records.size() / record_size);
  if (as_records) {
    EXPECT_TRUE(writer.takes_records());
    // In uneven pieces, so that pieces cross chunk borders.
    for (std::uint32_t i = 0; i < count;) {
      const std::uint32_t piece = std::min<std::uint32_t>(count - i, 1 + i % 613);
      result.written = writer.write_records(records.data() + std::size_t{i} * record_size, piece) && result.written;
      i += piece;
    }
  } else {
    for (std::uint32_t i = 0; i < count; i++) {
      layout.read(records.data() + std::size_t{i} * record_size, point.item_pointers.data());
      result.written = writer.write(point.item_pointers.data()) && result.written;
    }
  }
  result.written = writer.done() && result.written;
  result.bytes = out.bytes();
  return result;
}

Pakmor config_for(int point_type, std::uint32_t record_size, std::uint32_t chunk_size) {
  const bool layered = point_type >= 6;
  std::vector<LASitem> items;
  EXPECT_TRUE(las_items_for_point_type(point_type, static_cast<int>(record_size), items));
  Pakmor config;
  EXPECT_TRUE(config.setup(static_cast<std::uint16_t>(items.size()), items.data(),
                           layered ? Pakmor::COMPRESSOR_LAYERED_CHUNKED : Pakmor::COMPRESSOR_POINTWISE_CHUNKED));
  EXPECT_TRUE(config.set_chunk_size(chunk_size));
  EXPECT_TRUE(config.request_version(2));
  if (layered) {
    for (LASitem& item : config.items) item.version = 3;
  }
  return config;
}

TEST(ChunkEncodingPool, ThreadsWriteTheBytesOfTheWritingThreadAlone) {
  struct Case {
    int point_type;
    std::uint32_t record_size;  // with extra bytes on some
    std::uint32_t chunk_size;
    std::uint32_t count;
  };
  const Case cases[] = {
      {1, 28, 500, 3000},  {1, 28, 700, 3001},  {3, 37, 1, 40},    {0, 20, 5000, 1},
      {6, 30, 500, 2999},  {7, 39, 300, 1000},  {8, 38, 7, 100},   {10, 67, 250, 1250},
      {1, 28, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.point_type) + ", chunks of " + std::to_string(c.chunk_size) + ", " +
                 std::to_string(c.count) + " points");
    const Pakmor config = config_for(c.point_type, c.record_size, c.chunk_size);
    const Bytes records = test::make_records(c.point_type, c.record_size, c.count);
    for (const bool seekable : {true, false}) {
      const Encoding alone = encode(config, records, c.record_size, 1, false, INT64_MAX, seekable);
      ASSERT_TRUE(alone.written);
      for (const unsigned threads : {2u, 3u}) {
        for (const bool as_records : {false, true}) {
          const Encoding pooled = encode(config, records, c.record_size, threads, as_records, INT64_MAX, seekable);
          EXPECT_TRUE(pooled.written);
          EXPECT_EQ(pooled.bytes, alone.bytes) << threads << " threads, as records: " << as_records
                                               << ", seekable: " << seekable;
        }
      }
    }
  }
}

TEST(ChunkEncodingPool, AnOutputThatRefusesItsBytesEndsTheWriting) {
  const Pakmor config = config_for(1, 28, 100);
  const Bytes records = test::make_records(1, 28, 5000);
  const Encoding whole = encode(config, records, 28, 3, true);
  ASSERT_TRUE(whole.written);
  // Cut among the chunks (a stream that fails later, in the chunk table,
  // reports it itself when it is closed).
  for (const std::int64_t room : {std::int64_t{0}, std::int64_t{8}, std::int64_t{1000},
                                  static_cast<std::int64_t>(whole.bytes.size()) / 2}) {
    for (const bool as_records : {false, true}) {
      const Encoding cut = encode(config, records, 28, 3, as_records, room);
      EXPECT_FALSE(cut.written) << room;
      EXPECT_LE(cut.bytes.size(), static_cast<std::size_t>(room));
      // What was written is the start of the whole, but for the chunk
      // table's position, which only the end writes.
      if (cut.bytes.size() > 8) {
        EXPECT_TRUE(std::equal(cut.bytes.begin() + 8, cut.bytes.end(), whole.bytes.begin() + 8)) << room;
      }
    }
  }
}

}  // namespace
}  // namespace tinrise
