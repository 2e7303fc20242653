// Chunks decoded on several threads give exactly what the reading thread
// alone gives: every point, every failure and its message, the end check and
// the warnings, for every point type and chunking, selective decoding,
// seeking, damaged chunks and point counts that disagree with the chunks.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "compress/las_point_reader.h"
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
using test::get;

constexpr std::uint32_t all_fields = 0xFFFFFFFF;

struct Stream {
  Pakmor config;
  std::uint32_t record_size = 0;
  Bytes records;  // as written
  Bytes data;     // compressed, the chunk table position first
};

// Compresses the records; `border` (variable chunks only) ends a chunk after a record.
Stream make_stream(int point_type, std::uint32_t chunk_size, std::uint32_t count,
                   const std::function<bool(std::uint32_t)>& border = nullptr) {
  Stream s;
  const bool layered = point_type >= 6;
  const std::uint32_t base[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
  s.record_size = base[point_type] + (point_type % 2 == 1 ? 3 : 0);  // extra bytes on odd types
  std::vector<LASitem> items;
  EXPECT_TRUE(las_items_for_point_type(point_type, static_cast<int>(s.record_size), items));
  EXPECT_TRUE(s.config.setup(static_cast<std::uint16_t>(items.size()), items.data(),
                             layered ? Pakmor::COMPRESSOR_LAYERED_CHUNKED : Pakmor::COMPRESSOR_POINTWISE_CHUNKED));
  EXPECT_TRUE(s.config.set_chunk_size(chunk_size));
  EXPECT_TRUE(s.config.request_version(2));
  if (layered) {
    for (LASitem& item : s.config.items) item.version = 3;
  }
  s.records = test::make_records(point_type, s.record_size, count);

  raw_record_layout layout;
  layout.build(s.config.num_items(), s.config.items.data());
  LASpoint point;
  EXPECT_TRUE(point.init(nullptr, s.config.items));
  LASpointWriter writer;
  EXPECT_TRUE(writer.setup(s.config.num_items(), s.config.items.data(), &s.config)) << writer.last_error();
  ByteStreamOutArray out;
  EXPECT_TRUE(writer.init(&out));
  for (std::uint32_t i = 0; i < count; i++) {
    layout.read(s.records.data() + std::size_t{i} * s.record_size, point.item_pointers.data());
    EXPECT_TRUE(writer.write(point.item_pointers.data()));
    if (border && border(i)) {
      EXPECT_TRUE(writer.chunk());
    }
  }
  EXPECT_TRUE(writer.done());
  s.data.assign(out.get_data(), out.get_data() + out.get_size());
  return s;
}

struct Reading {
  std::uint64_t announced;  // the points the caller reads
  std::uint32_t selective = all_fields;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seeks = {};  // after so many points, go to that one
};

// Everything a reader shows while reading: each point's record, each failure
// with its message, each seek's outcome, the end check and the warning.
// Reading goes on after a failure, as a caller that skips a corrupt chunk does.
std::string transcript(const Stream& s, const Bytes& data, const Reading& how, unsigned threads,
                       bool* pooled = nullptr) {
  raw_record_layout layout;
  layout.build(s.config.num_items(), s.config.items.data());
  LASpoint point;
  EXPECT_TRUE(point.init(nullptr, s.config.items));
  LASpointReader reader(how.selective);
  EXPECT_TRUE(reader.setup(s.config.num_items(), s.config.items.data(), &s.config)) << reader.last_error();
  ByteStreamInArray in(data.data(), static_cast<std::int64_t>(data.size()));
  EXPECT_TRUE(reader.init(&in));
  reader.decode_in_parallel(threads, how.announced);
  std::string text;
  Bytes record(s.record_size);
  std::uint64_t index = 0, failures = 0;
  std::size_t next_seek = 0;
  while (index < how.announced && failures < 20) {
    if (next_seek < how.seeks.size() && how.seeks[next_seek].first == index) {
      const std::uint64_t target = how.seeks[next_seek++].second;
      const bool sought = reader.seek(index, target);
      text += "seek " + std::to_string(target) + (sought ? " ok\n" : " failed\n");
      if (sought) index = target;
      continue;
    }
    if (reader.read(point.item_pointers.data())) {
      if (index == 0 && pooled) *pooled = reader.decodes_in_parallel();
      layout.write(point.item_pointers.data(), record.data());
      text += std::to_string(index) + ":";
      for (std::uint8_t b : record) text += static_cast<char>(b);
      text += "\n";
      index++;
    } else {
      text += "failed at " + std::to_string(index) + ": " + (reader.last_error() ? reader.last_error() : "-") + "\n";
      failures++;
    }
  }
  const bool end = reader.check_end();
  text += std::string("end ") + (end ? "ok" : reader.last_error() ? reader.last_error() : "?") + "\n";
  if (reader.last_warning()) text += std::string("warning ") + reader.last_warning() + "\n";
  reader.done();
  return text;
}

// The transcript on 2 and 3 threads is the one thread's.
void expect_same_on_threads(const Stream& s, const Bytes& data, const Reading& how, bool expect_pooled) {
  const std::string alone = transcript(s, data, how, 1);
  for (unsigned threads : {2u, 3u}) {
    bool pooled = false;
    const std::string several = transcript(s, data, how, threads, &pooled);
    EXPECT_TRUE(several == alone) << threads << " threads; alone:\n"
                                  << alone.substr(alone.size() > 300 ? alone.size() - 300 : 0);
    if (expect_pooled) {
      EXPECT_TRUE(pooled) << threads << " threads did not decode in parallel";
    }
  }
}

TEST(ChunkDecodingPool, EveryPointTypeDecodesAsOnOneThread) {
  for (int type = 0; type <= 10; type++) {
    SCOPED_TRACE("point type " + std::to_string(type));
    const Stream s = make_stream(type, 300, 2000);
    const std::string alone = transcript(s, s.data, {2000}, 1);
    EXPECT_EQ(alone.find("failed"), std::string::npos);
    EXPECT_NE(alone.find("end ok"), std::string::npos);
    expect_same_on_threads(s, s.data, {2000}, true);
    // What the ground pass asks of layered chunks: coordinates and classes.
    if (type >= 6) expect_same_on_threads(s, s.data, {2000, 0x3}, true);
  }
}

TEST(ChunkDecodingPool, VariableChunksAndSeeks) {
  const auto borders = [](std::uint32_t i) { return i % 211 == 13 || i % 307 == 5; };
  for (int type : {1, 7}) {
    SCOPED_TRACE("point type " + std::to_string(type));
    const Stream variable = make_stream(type, 0, 1500, borders);
    expect_same_on_threads(variable, variable.data, {1500}, true);
    const Stream fixed = make_stream(type, 250, 1500);
    // Forward within a chunk, backward, into the last chunk, and past the end.
    const Reading seeking{1500, all_fields, {{10, 700}, {720, 30}, {300, 1400}, {1450, 1500}}};
    expect_same_on_threads(fixed, fixed.data, seeking, true);
    expect_same_on_threads(variable, variable.data, seeking, true);
  }
}

TEST(ChunkDecodingPool, DamageAndDisagreeingCountsGiveTheSameMessages) {
  const Stream s = make_stream(3, 200, 1300);  // chunks 0 to 6, the last of 100 points
  const Stream l = make_stream(8, 200, 1300);
  for (const Stream* stream : {&s, &l}) {
    const std::size_t table = static_cast<std::size_t>(get<std::int64_t>(stream->data, 0));
    struct Case {
      const char* what;
      std::function<void(Bytes&)> damage;
      std::uint64_t announced;
    };
    const Case cases[] = {
        {"garbage in the middle of chunk 3",
         [&](Bytes& b) {
           for (std::size_t i = table / 2; i < table / 2 + 40; i++) b[i] ^= 0x77;
         },
         1300},
        {"garbage in the last chunk",
         [&](Bytes& b) {
           for (std::size_t i = table - 30; i < table - 10; i++) b[i] ^= 0x77;
         },
         1300},
        {"fewer points announced: the last chunk read ends early", [](Bytes&) {}, 1250},
        {"fewer points announced, at a chunk's end", [](Bytes&) {}, 1000},
        {"more points announced than the chunks hold", [](Bytes&) {}, 1400},
        {"the table gone", [&](Bytes& b) { b.resize(table); }, 1300},
        {"the table's count lowered", [&](Bytes& b) { b[table + 4] = 3; }, 1300},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Bytes data = stream->data;
      c.damage(data);
      expect_same_on_threads(*stream, data, {c.announced}, false);
    }
  }
}

}  // namespace
}  // namespace tinrise
