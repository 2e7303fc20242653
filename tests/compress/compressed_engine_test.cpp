// The compressing point engines: real samples decoded to their LAS records and
// encoded to their exact bytes, chunks and chunk tables, seeking, streams that
// cannot seek, and damaged data that must fail cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compress/ac_encoder.h"
#include "compress/integer_coder.h"
#include "compress/las_point_reader.h"
#include "compress/las_point_writer.h"
#include "las/core/bytestream_array.h"
#include "las/core/bytestream_file.h"
#include "las/core/las_point.h"
#include "las/core/pakmor.h"
#include "support/las_bytes.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;
using test::put;

Bytes sample(const char* name) { return test::read_file_bytes(std::string(TINRISE_TEST_DATA) + "/real/" + name); }

// The offset of simple.las's records; point data of each compressed sample is located separately
// through the 32-bit value at 96.
constexpr std::size_t simple_records = 227;  // offset of simple.las's records
constexpr std::size_t simple_size = 34;
// 1065 records of 34 bytes; with chunks of 100 this gives 11 chunks, ten full and a last one of
// 1065 - 1000 = 65 points.
constexpr std::uint32_t simple_count = 1065;

// The configuration record of a sample file (its first VLR).
Pakmor config_of(const Bytes& file) {
  // Unlike config_in, this reads at a fixed position, so it fits only samples whose first record
  // starts at byte 227; the added 54 skips that record's header, as config_in also does.
  Pakmor config;
  ByteStreamInArray in(file.data(), static_cast<std::int64_t>(file.size()));
  in.seek(227 + 54);
  EXPECT_TRUE(config.read_record_payload(in));
  return config;
}

// A negative chunk_size leaves the configuration's chunk size unset, as does COMPRESSOR_POINTWISE;
// 0 asks for variable chunks; the default 50000 exceeds simple_count, so simple.las fits in one
// chunk.
Pakmor make_config(int point_type, int record_size, std::uint16_t compressor, std::uint16_t version,
                   std::int64_t chunk_size = 50000) {
  std::vector<LASitem> items;
  EXPECT_TRUE(las_items_for_point_type(point_type, record_size, items));
  Pakmor config;
  EXPECT_TRUE(config.setup(static_cast<std::uint16_t>(items.size()), items.data(), compressor));
  if (chunk_size >= 0 && compressor != Pakmor::COMPRESSOR_POINTWISE) {
    EXPECT_TRUE(config.set_chunk_size(static_cast<std::uint32_t>(chunk_size)));
  }
  EXPECT_TRUE(config.request_version(version));
  return config;
}

// The record holds the items back to back in configuration order, so each item's size bytes are
// copied into its own slot; the record must hold at least the sum of the item sizes.
void record_to_point(const std::uint8_t* record, LASpoint& point) {
  for (std::size_t i = 0; i < point.items.size(); i++) {
    std::memcpy(point.item_pointers[i], record, point.items[i].size);
    record += point.items[i].size;
  }
}

// The inverse of record_to_point; tests compare its output with file bytes, so the item order must
// match the stored record layout.
Bytes point_to_record(const LASpoint& point) {
  Bytes record;
  for (std::size_t i = 0; i < point.items.size(); i++) {
    record.insert(record.end(), point.item_pointers[i], point.item_pointers[i] + point.items[i].size);
  }
  return record;
}

// Compresses `count` records after `start` zero bytes (the chunk table
// position is absolute); `border` says after which record a variably chunked
// writer ends a chunk.
Bytes compress(const Pakmor& config, const std::uint8_t* records, std::size_t size, std::size_t count,
               ByteStreamOut* out = nullptr, const std::function<bool(std::size_t)>& border = nullptr,
               std::size_t start = 0) {
  LASpoint point;
  EXPECT_TRUE(point.init(nullptr, config.items));
  LASpointWriter writer;
  EXPECT_TRUE(writer.setup(config.num_items(), config.items.data(), &config)) << writer.last_error();
  // Only this array's bytes are returned, so when the caller passes its own output the result is
  // empty and the caller reads that output instead.
  ByteStreamOutArray array;
  if (!out) out = &array;
  // The zero bytes go in before init, so the writer's tell is counted from the start of the whole
  // file and the chunk table position it stores is absolute, as in a real file with a header.
  for (std::size_t i = 0; i < start; i++) out->write_byte(0);
  EXPECT_TRUE(writer.init(out));
  for (std::size_t i = 0; i < count; i++) {
    record_to_point(records + i * size, point);
    EXPECT_TRUE(writer.write(point.item_pointers.data()));
    // Indices are 0-based, so border(i) true ends a chunk after record i; it is consulted only
    // when a border function is given.
    if (border && border(i)) {
      EXPECT_TRUE(writer.chunk());
    }
  }
  // done writes the chunk table for chunked compressors and, on a seekable output, puts its
  // position into the place-holder at the start.
  EXPECT_TRUE(writer.done());
  return Bytes(array.get_data(), array.get_data() + array.get_size());
}

struct Decoded {
  Bytes records;  // the records read before the first failure
  std::string error, warning;
  bool end_ok = false;
};

// Reads up to count points from start, keeps the records read before the first failure and its
// error, and asks for the end check only when every read succeeded.
Decoded decompress(const Pakmor& config, const Bytes& data, std::size_t start, std::size_t count) {
  Decoded result;
  LASpoint point;
  EXPECT_TRUE(point.init(nullptr, config.items));
  LASpointReader reader;
  EXPECT_TRUE(reader.setup(config.num_items(), config.items.data(), &config)) << reader.last_error();
  ByteStreamInArray in(data.data(), static_cast<std::int64_t>(data.size()));
  in.seek(static_cast<std::int64_t>(start));
  EXPECT_TRUE(reader.init(&in));
  for (std::size_t i = 0; i < count; i++) {
    if (!reader.read(point.item_pointers.data())) {
      result.error = reader.last_error() ? reader.last_error() : "";
      break;
    }
    const Bytes record = point_to_record(point);
    result.records.insert(result.records.end(), record.begin(), record.end());
  }
  // A failed read leaves end_ok false without a check_end call, so the end check never overwrites
  // the read's message.
  if (result.error.empty()) result.end_ok = reader.check_end();
  // When the end check fails, its error is kept only if the reader set one.
  if (!result.end_ok && result.error.empty() && reader.last_error()) result.error = reader.last_error();
  // The warning is collected whatever happened, so damaged chunk tables can be reported even when
  // every point reads.
  if (reader.last_warning()) result.warning = reader.last_warning();
  reader.done();
  return result;
}

TEST(CompressedEngines, RealSamplesDecodeToTheRecordsOfTheLasFile) {
  const Bytes las = sample("simple.las");
  const Bytes records(las.begin() + simple_records, las.end());
  ASSERT_EQ(records.size(), simple_count * simple_size);
  for (const char* name : {"simple.kpz", "simple_v1.kpz"}) {
    SCOPED_TRACE(name);
    const Bytes kpz = sample(name);
    const Pakmor config = config_of(kpz);
    // The 32-bit value at 96 of the sample is where decoding starts.
    const Decoded decoded = decompress(config, kpz, get<std::uint32_t>(kpz, 96), simple_count);
    EXPECT_EQ(decoded.error, "");
    EXPECT_TRUE(decoded.end_ok);
    EXPECT_EQ(decoded.warning, "");
    // The whole decoded byte run must equal the records of simple.las, not only their count.
    EXPECT_TRUE(decoded.records == records);
  }
}

// What another program reads must come out of our encoder bit for bit, not
// only decode with our own decoder.
TEST(CompressedEngines, EncodingTheLasRecordsGivesTheSamplesPointBytes) {
  const Bytes las = sample("simple.las");
  struct Case {
    const char* name;
    std::uint16_t compressor, version;
  };
  const Case cases[] = {
      {"simple.kpz", Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2},
      {"simple_v1.kpz", Pakmor::COMPRESSOR_POINTWISE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes kpz = sample(c.name);
    const Pakmor config = make_config(3, 34, c.compressor, c.version);
    // Checking the built items against the sample's first makes a byte mismatch below point at the
    // coder, not at the configuration.
    ASSERT_TRUE(config.items == config_of(kpz).items);
    const std::uint32_t offset = get<std::uint32_t>(kpz, 96);
    // offset zero bytes stand in for the header so the table position the encoder writes equals
    // the sample's; only the bytes from offset on are compared.
    const Bytes file = compress(config, las.data() + simple_records, simple_size, simple_count, nullptr, nullptr, offset);
    EXPECT_TRUE(Bytes(file.begin() + offset, file.end()) == Bytes(kpz.begin() + offset, kpz.end()));
  }
}

// The configuration record of a compressed file, wherever it lies among the
// variable-length records.
Pakmor config_in(const Bytes& file) {
  Pakmor config;
  // Records are walked from the 16-bit value at 94, for as many records as the 32-bit value at 100
  // says.
  std::size_t at = get<std::uint16_t>(file, 94);
  for (std::uint32_t i = 0; i < get<std::uint32_t>(file, 100); i++) {
    // The literal has 14 characters and its terminator falls within the 16 compared, so the 16
    // bytes from at + 2 must be those characters followed by a zero byte.
    if (std::strncmp(reinterpret_cast<const char*>(file.data() + at + 2), "pakmor encoded", 16) == 0) {
      ByteStreamInArray in(file.data(), static_cast<std::int64_t>(file.size()));
      in.seek(static_cast<std::int64_t>(at + 54));
      EXPECT_TRUE(config.read_record_payload(in));
      return config;
    }
    // Each record is taken as 54 header bytes followed by a payload whose 16-bit length lies 20
    // bytes into the header.
    at += 54 + get<std::uint16_t>(file, at + 20);
  }
  // The test fails when no record matches and a default configuration comes back.
  ADD_FAILURE() << "no configuration record";
  return config;
}

// 64-bit FNV-1a over the bytes; the digests below pin whole record runs and encodings without
// storing them.
std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::size_t i = 0; i < size; i++) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

// Files written by another program, long enough for every adaptive model to
// rescale many times. A model that deviates in encoder and decoder alike
// still reads its own bytes back, and reads these files to other points that
// encode to the same bytes again; what it cannot reproduce is the header the
// other program wrote from the real points (bounding box and return counts),
// nor the pinned digest of the records. The same records coded with the
// version-1 codecs give pinned bytes too.
TEST(CompressedEngines, LongRealFilesDecodeToTheirHeaderAndEncodeToTheirOwnBytes) {
  struct Case {
    const char* name;
    int type, size;
    std::uint32_t count;
    std::uint64_t records_digest, version_1_digest;
  };
  const Case cases[] = {
      {"long_type3.kpz", 3, 34, 18074, 0x4A57DF01FF8AD4AEull, 0xECFEF360B2135F3Full},
      {"long_type1_extra_bytes.kpz", 1, 32, 41998, 0xB4630B1DFD13E6BEull, 0x4E5F01FF11F3A50Dull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes kpz = sample(c.name);
    ASSERT_GT(kpz.size(), 375u);
    // The 32-bit value at 107 must equal the case's count before that many points are decoded.
    ASSERT_EQ(get<std::uint32_t>(kpz, 107), c.count);
    const std::uint32_t offset = get<std::uint32_t>(kpz, 96);
    const Pakmor config = config_in(kpz);
    ASSERT_TRUE(config.items == make_config(c.type, c.size, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2).items);
    const Decoded decoded = decompress(config, kpz, offset, c.count);
    ASSERT_EQ(decoded.error, "");
    EXPECT_TRUE(decoded.end_ok);
    // Only a decode of all points reaches the header checks, which need every record.
    ASSERT_EQ(decoded.records.size(), std::size_t{c.count} * c.size);

    // The header's box and return counts, against the decoded records.
    std::int32_t low[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, high[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    // The low three bits of byte 14 index this tally, so it spans 0 to 7; only 1 to 5 are checked
    // against the header.
    std::uint32_t returns[8] = {};
    for (std::uint32_t i = 0; i < c.count; i++) {
      const std::size_t record = std::size_t{i} * c.size;
      for (int axis = 0; axis < 3; axis++) {
        // The first three 32-bit fields of each record are the integer values whose extremes are
        // compared with the header.
        const std::int32_t value = get<std::int32_t>(decoded.records, record + 4 * axis);
        low[axis] = std::min(low[axis], value);
        high[axis] = std::max(high[axis], value);
      }
      returns[decoded.records[record + 14] & 7]++;
    }
    for (int axis = 0; axis < 3; axis++) {
      // Header doubles are turned back into integers as round((value - shift) / scale), so they
      // compare exactly with the record fields.
      const double scale = get<double>(kpz, 131 + 8 * axis), shift = get<double>(kpz, 155 + 8 * axis);
      // Maximum and minimum of one axis sit 8 bytes apart, and the axes 16 bytes apart: max at
      // 179, 195, 211 and min at 187, 203, 219.
      EXPECT_EQ(std::llround((get<double>(kpz, 179 + 16 * axis) - shift) / scale), high[axis]) << "max of axis " << axis;
      EXPECT_EQ(std::llround((get<double>(kpz, 187 + 16 * axis) - shift) / scale), low[axis]) << "min of axis " << axis;
    }
    // The five 32-bit counts from 111 are compared with returns 1 to 5 of the decoded records.
    for (int r = 1; r <= 5; r++) EXPECT_EQ(get<std::uint32_t>(kpz, 111 + 4 * (r - 1)), returns[r]) << "return " << r;
    EXPECT_EQ(fnv1a(decoded.records.data(), decoded.records.size()), c.records_digest);

    // Encoding the decoded points must reproduce the sample's point bytes from offset on,
    // including its chunk table.
    const Bytes file = compress(config, decoded.records.data(), c.size, c.count, nullptr, nullptr, offset);
    EXPECT_TRUE(Bytes(file.begin() + offset, file.end()) == Bytes(kpz.begin() + offset, kpz.end()));

    const Pakmor version_1 = make_config(c.type, c.size, Pakmor::COMPRESSOR_POINTWISE, 1);
    // No leading bytes here, since the version-1 pointwise stream is compared only through its
    // digest.
    const Bytes coded = compress(version_1, decoded.records.data(), c.size, c.count);
    EXPECT_EQ(fnv1a(coded.data(), coded.size()), c.version_1_digest);
    // The version-1 bytes must also read back to exactly the records they were made from.
    EXPECT_TRUE(decompress(version_1, coded, 0, c.count).records == decoded.records);
  }
}

// The chunk table as stored: position, version, count.
struct Table {
  std::int64_t position;
  std::uint32_t version, number_chunks;
};
// A position of -1 at the start means the writer could not seek back, and the real position is
// then the last 8 bytes of the data; version and chunk count follow at the position.
Table table_of(const Bytes& data) {
  std::int64_t position = get<std::int64_t>(data, 0);
  if (position == -1) position = get<std::int64_t>(data, data.size() - 8);
  return {position, get<std::uint32_t>(data, static_cast<std::size_t>(position)),
          get<std::uint32_t>(data, static_cast<std::size_t>(position) + 4)};
}

TEST(CompressedEngines, ChunksAndTheirTableForEveryChunking) {
  const Bytes las = sample("simple.las");
  const std::uint8_t* records = las.data() + simple_records;
  struct Case {
    const char* what;
    std::int64_t chunk_size;  // 0: variable, with borders after the records `border` picks
    std::function<bool(std::size_t)> border;
    std::uint32_t number_chunks;
  };
  // With borders after i % 7 == 6, 152 borders end at 1063 and point 1064 forms a 153rd chunk;
  // uneven borders after 0, 1, 500 and 1063 give chunks [0], [1], [2..500], [501..1063], [1064].
  const Case cases[] = {
      {"fewer points than a chunk", 50000, nullptr, 1},
      {"exactly one chunk", simple_count, nullptr, 1},
      {"one point more than a chunk", simple_count - 1, nullptr, 2},
      {"chunks of 100", 100, nullptr, 11},
      {"chunks of one point", 1, nullptr, simple_count},
      {"variable, a border after every 7th", 0, [](std::size_t i) { return i % 7 == 6; }, 153},
      {"variable, uneven borders", 0, [](std::size_t i) { return i == 0 || i == 1 || i == 500 || i == 1063; }, 5},
      {"variable, a border after the last point", 0, [](std::size_t i) { return i == simple_count - 1; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Pakmor config = make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2, c.chunk_size);
    const Bytes data = compress(config, records, simple_size, simple_count, nullptr, c.border);
    const Table table = table_of(data);
    // Every table here is written as version 0, whatever the chunking.
    EXPECT_EQ(table.version, 0u);
    EXPECT_EQ(table.number_chunks, c.number_chunks);
    const Decoded decoded = decompress(config, data, 0, simple_count);
    EXPECT_EQ(decoded.error, "");
    EXPECT_TRUE(decoded.end_ok);
    EXPECT_TRUE(decoded.records == Bytes(records, records + simple_count * simple_size));
  }
}

// Every chunk is coded on its own, so a chunk's bytes are those of a file
// holding only its points; the table codes the sizes (and, for variable
// chunks, the counts) as differences from the previous entry.
TEST(CompressedEngines, ChunkTableEntriesAreCodedAsDifferences) {
  const Bytes las = sample("simple.las");
  const std::uint8_t* records = las.data() + simple_records;
  // The four counts add up to 1065, so the last chunk ends exactly at the last point.
  const std::vector<std::uint32_t> counts = {100, 1, 464, 500};  // the chunks of the variable case
  for (const bool variable : {false, true}) {
    SCOPED_TRACE(variable ? "variable" : "fixed");
    const Pakmor config = make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2, variable ? 0 : 100);
    std::vector<std::uint32_t> chunk_counts, chunk_sizes;
    for (std::uint32_t first = 0, i = 0; first < simple_count; first += chunk_counts.back(), i++) {
      // Fixed chunks take 100 points, or whatever remains: the eleventh takes 65.
      chunk_counts.push_back(variable ? counts[i] : std::min<std::uint32_t>(100, simple_count - first));
      const Bytes alone = compress(config, records + first * simple_size, simple_size, chunk_counts.back());
      // A chunk compressed alone puts its table right after its points, so the table position
      // minus the 8-byte place-holder is the chunk's size in bytes.
      chunk_sizes.push_back(static_cast<std::uint32_t>(get<std::int64_t>(alone, 0) - 8));
    }
    std::size_t border = 0;
    std::vector<std::size_t> ends;
    // ends holds the running totals, 100, 101, 565, 1065 in the variable case.
    for (std::uint32_t count : chunk_counts) ends.push_back(border += count);
    const Bytes data = compress(config, records, simple_size, simple_count, nullptr, [&](std::size_t i) {
      // A border after record i exactly when i + 1 is a chunk end; fixed chunks need no borders.
      return variable && std::find(ends.begin(), ends.end(), i + 1) != ends.end();
    });
    const std::size_t table = static_cast<std::size_t>(get<std::int64_t>(data, 0));
    // The table header is 8 bytes: a zero version, then the chunk count at offset 4.
    Bytes expected(8, 0);
    put<std::uint32_t>(expected, 4, static_cast<std::uint32_t>(chunk_sizes.size()));
    ByteStreamOutArray entries;
    {
      AcEncoder encoder;
      encoder.init(&entries);
      IntegerCoder coder(encoder, 32, 2, 8, 0);
      coder.init_encoder();
      for (std::size_t i = 0; i < chunk_sizes.size(); i++) {
        // Context 0 codes counts and context 1 sizes, each predicted from the previous entry, and
        // from 0 for the first; fixed chunks store no counts.
        if (variable) coder.encode(i ? chunk_counts[i - 1] : 0, chunk_counts[i], 0);
        coder.encode(i ? chunk_sizes[i - 1] : 0, chunk_sizes[i], 1);
      }
      encoder.done();
    }
    expected.insert(expected.end(), entries.get_data(), entries.get_data() + entries.get_size());
    EXPECT_TRUE(Bytes(data.begin() + table, data.end()) == expected);
  }
}

TEST(CompressedEngines, NoPointsGiveAnEmptyTable) {
  const Pakmor chunked = make_config(1, 28, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2);
  // The place-holder at 0 is overwritten with the table's position 8.
  EXPECT_TRUE(compress(chunked, nullptr, 28, 0) == Bytes({8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const Pakmor pointwise = make_config(1, 28, Pakmor::COMPRESSOR_POINTWISE, 2);
  // The unchunked compressor writes neither place-holder nor table, so no points give no bytes.
  EXPECT_TRUE(compress(pointwise, nullptr, 28, 0).empty());
}

// An output that cannot seek, like standard output.
class ByteStreamOutPipe final : public ByteStreamOut {
 public:
  bool write_byte(std::uint8_t byte) override { return array.write_byte(byte); }
  bool write_bytes(const void* bytes, std::size_t count) override { return array.write_bytes(bytes, count); }
  // Because this output reports that it cannot seek and refuses every seek, the writer cannot
  // patch the place-holder and must put the position after the table.
  bool can_seek() const override { return false; }
  std::int64_t tell() const override { return array.tell(); }
  bool seek(std::int64_t) override { return false; }
  bool seek_from_end() override { return false; }
  Bytes bytes() const { return Bytes(array.get_data(), array.get_data() + array.get_size()); }

 private:
  ByteStreamOutArray array;
};

TEST(CompressedEngines, OutputThatCannotSeekCarriesTheTablePositionAtTheEnd) {
  const Bytes las = sample("simple.las");
  const std::uint8_t* records = las.data() + simple_records;
  const Pakmor config = make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2, 100);
  ByteStreamOutPipe pipe;
  compress(config, records, simple_size, simple_count, &pipe);
  const Bytes piped = pipe.bytes();
  const Bytes seekable = compress(config, records, simple_size, simple_count);
  // The place-holder stays -1, the position goes in 8 extra bytes at the end, and everything
  // between matches the seekable output.
  EXPECT_EQ(get<std::int64_t>(piped, 0), -1);
  EXPECT_EQ(piped.size(), seekable.size() + 8);
  EXPECT_EQ(get<std::int64_t>(piped, piped.size() - 8), get<std::int64_t>(seekable, 0));
  EXPECT_TRUE(Bytes(piped.begin() + 8, piped.end() - 8) == Bytes(seekable.begin() + 8, seekable.end()));

  // The reader must notice the -1 and take the table position from the end of the data.
  const Decoded decoded = decompress(config, piped, 0, simple_count);
  EXPECT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.warning, "");
  EXPECT_TRUE(decoded.records == Bytes(records, records + simple_count * simple_size));
}

// An input that cannot seek, like standard input.
class ByteStreamInPipe final : public ByteStreamIn {
 public:
  explicit ByteStreamInPipe(const Bytes& data) : array(data.data(), static_cast<std::int64_t>(data.size())) {}
  std::uint32_t read_byte() override { return array.read_byte(); }
  void read_bytes(void* bytes, std::size_t count) override { array.read_bytes(bytes, count); }
  // Reported as unseekable and refusing every seek, while reads still come from the array in
  // order.
  bool can_seek() const override { return false; }
  std::int64_t tell() const override { return array.tell(); }
  bool seek(std::int64_t) override { return false; }
  bool seek_from_end(std::int64_t) override { return false; }

 private:
  ByteStreamInArray array;
};

TEST(CompressedEngines, InputThatCannotSeekIsReadInOrder) {
  const Bytes las = sample("simple.las");
  const std::uint8_t* records = las.data() + simple_records;
  struct Case {
    const char* what;
    Pakmor config;
    const char* error;  // null: every point reads
  };
  const Case cases[] = {
      {"fixed chunks", make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2, 100), nullptr},
      {"variable chunks", make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2, 0),
       "variably chunked points need their chunk table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes data = compress(c.config, records, simple_size, simple_count);
    ByteStreamInPipe in(data);
    LASpoint point;
    ASSERT_TRUE(point.init(nullptr, c.config.items));
    LASpointReader reader;
    ASSERT_TRUE(reader.setup(c.config.num_items(), c.config.items.data(), &c.config));
    ASSERT_TRUE(reader.init(&in));
    // Seeking fails on such an input, even before any point is read.
    EXPECT_FALSE(reader.seek(0, 500));
    if (c.error) {
      // Variable chunks keep their point counts only in the table, which an unseekable input
      // cannot reach, so the first read already fails.
      EXPECT_FALSE(reader.read(point.item_pointers.data()));
      EXPECT_STREQ(reader.last_error(), c.error);
      continue;
    }
    for (std::uint32_t i = 0; i < simple_count; i++) {
      ASSERT_TRUE(reader.read(point.item_pointers.data())) << i << reader.last_error();
      ASSERT_TRUE(point_to_record(point) == Bytes(records + i * simple_size, records + (i + 1) * simple_size)) << i;
    }
    // Fixed chunks read in order without the table, and the end check still passes.
    EXPECT_TRUE(reader.check_end());
  }
}

TEST(CompressedEngines, SeekingThroughTheTable) {
  const Bytes las = sample("simple.las");
  const std::uint8_t* records = las.data() + simple_records;
  const Pakmor fixed = make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2, 100);
  const Pakmor variable = make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2, 0);
  const Pakmor pointwise = make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE, 1);
  const Bytes fixed_data = compress(fixed, records, simple_size, simple_count);
  Bytes unfinished = fixed_data;
  // A writer that never finished leaves 0 here, and the reader has to find chunk starts by
  // reading.
  put<std::int64_t>(unfinished, 0, 0);  // the place-holder still points at itself
  const auto uneven = [](std::size_t i) { return i == 0 || i == 17 || i == 400 || i == 401 || i == 900; };
  struct Case {
    const char* what;
    const Pakmor& config;
    Bytes data;
  };
  const Case cases[] = {
      {"fixed chunks", fixed, fixed_data},
      {"variable chunks", variable, compress(variable, records, simple_size, simple_count, nullptr, uneven)},
      {"unfinished writer: starts collected while reading", fixed, unfinished},
      {"one pointwise stream", pointwise, compress(pointwise, records, simple_size, simple_count)},
  };
  // Forward within a chunk, to another chunk, backward within the current
  // one, back to the start, beyond the chunks read so far, to the last point.
  const std::uint64_t targets[] = {5, 7, 250, 210, 0, 1, 399, 401, 402, 1064, 950, 899, 900, 3, 1000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LASpoint point;
    ASSERT_TRUE(point.init(nullptr, c.config.items));
    LASpointReader reader;
    ASSERT_TRUE(reader.setup(c.config.num_items(), c.config.items.data(), &c.config));
    ByteStreamInArray in(c.data.data(), static_cast<std::int64_t>(c.data.size()));
    ASSERT_TRUE(reader.init(&in));
    std::uint64_t next = 0;
    for (std::uint64_t target : targets) {
      SCOPED_TRACE(target);
      // seek takes the index of the point the reader would read next and the target point.
      ASSERT_TRUE(reader.seek(next, target)) << reader.last_error();
      ASSERT_TRUE(reader.read(point.item_pointers.data())) << reader.last_error();
      EXPECT_TRUE(point_to_record(point) == Bytes(records + target * simple_size, records + (target + 1) * simple_size));
      next = target + 1;
    }
    // Every seek, including those in the unfinished file, succeeds without a warning.
    EXPECT_EQ(reader.last_warning(), nullptr);
  }
}

// Damage to a file of 11 chunks of 100 points (the last of 65).
TEST(CompressedEngines, DamagedDataFailsCleanly) {
  const Bytes las = sample("simple.las");
  const std::uint8_t* records = las.data() + simple_records;
  const Pakmor config = make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2, 100);
  const Bytes intact = compress(config, records, simple_size, simple_count);
  const std::size_t table = static_cast<std::size_t>(get<std::int64_t>(intact, 0));
  // The chunk starts, found by reading the intact file chunk by chunk is what
  // the table is for; here they come from a file with one chunk more per cut.
  std::vector<std::size_t> starts;
  for (std::uint32_t chunk = 0; chunk <= 11; chunk++) {
    const Bytes prefix = compress(config, records, simple_size, std::min<std::uint32_t>(chunk * 100, simple_count));
    // A file of k * 100 points puts its table where chunk k of the whole file begins; chunk 0
    // starts after the 8-byte place-holder, and 11 * 100 is capped at 1065, so the last entry is
    // the whole file's table.
    starts.push_back(chunk == 0 ? 8 : static_cast<std::size_t>(get<std::int64_t>(prefix, 0)));
  }
  ASSERT_EQ(starts[11], table);

  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* error;    // "" when every point reads
    const char* warning;  // "" for none
    // min_read and max_read bound the points read; the damage in chunk 5 allows anywhere from 500
    // to 600 points, since points inside a damaged chunk may still decode.
    std::uint32_t min_read, max_read;  // points read before the error
  };
  const Case cases[] = {
      {"garbage in chunk 5", [&](Bytes& b) { for (std::size_t i = starts[5] + 60; i < starts[5] + 90; i++) b[i] ^= 0x5A; },
       "chunk with index 5 of 12 is corrupt", "", 500, 600},
      {"chunk 3 cut short, table gone", [&](Bytes& b) { b.resize(starts[3] + 200); },
       "end-of-file during chunk with index 3", "corrupt chunk table", 300, 400},
      {"raw first point of chunk 2 cut", [&](Bytes& b) { b.resize(starts[2] + 10); },
       "end-of-file during chunk with index 2", "corrupt chunk table", 200, 200},
      {"table position beyond the file", [&](Bytes& b) { put<std::int64_t>(b, 0, 1 << 30); }, "", "corrupt chunk table",
       simple_count, simple_count},
      {"table position negative", [&](Bytes& b) { put<std::int64_t>(b, 0, -5); }, "", "corrupt chunk table",
       simple_count, simple_count},
      {"table version 1", [&](Bytes& b) { b[table] = 1; }, "", "corrupt chunk table", simple_count, simple_count},
      {"table claims 2^32 - 1 chunks", [&](Bytes& b) { put<std::uint32_t>(b, table + 4, 0xFFFFFFFF); }, "",
       "corrupt chunk table", simple_count, simple_count},
      {"table entries garbage", [&](Bytes& b) { for (std::size_t i = table + 8; i < b.size(); i++) b[i] = 0xC3; }, "",
       "corrupt chunk table", simple_count, simple_count},
      {"table entries cut", [&](Bytes& b) { b.resize(table + 9); }, "", "corrupt chunk table", simple_count,
       simple_count},
      {"table count lowered: the rest found while reading", [&](Bytes& b) { put<std::uint32_t>(b, table + 4, 5); }, "",
       "", simple_count, simple_count},
      {"no point data at all", [&](Bytes& b) { b.resize(4); }, "end-of-file during chunk with index 0", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data = intact;
    c.damage(data);
    // All 1065 points are asked for, so undamaged cases must also pass the end check.
    const Decoded decoded = decompress(config, data, 0, simple_count);
    EXPECT_EQ(decoded.error, c.error);
    EXPECT_EQ(decoded.warning, c.warning);
    const std::size_t read = decoded.records.size() / simple_size;
    EXPECT_GE(read, c.min_read);
    EXPECT_LE(read, c.max_read);
    // Whatever was read before the damage is the original.
    const std::size_t sound = std::min<std::size_t>(read, c.min_read);
    EXPECT_TRUE(Bytes(decoded.records.begin(), decoded.records.begin() + sound * simple_size) ==
                Bytes(records, records + sound * simple_size));
  }
}

// Variably chunked points have their point counts only in the table.
TEST(CompressedEngines, DamagedTablesOfVariableChunks) {
  const Bytes las = sample("simple.las");
  const std::uint8_t* records = las.data() + simple_records;
  const Pakmor config = make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2, 0);
  const Bytes intact =
      compress(config, records, simple_size, simple_count, nullptr, [](std::size_t i) { return i % 100 == 99; });
  const std::size_t table = static_cast<std::size_t>(get<std::int64_t>(intact, 0));
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* error;
    std::uint32_t read;
  };
  const Case cases[] = {
      {"count lowered: the points end with the table", [&](Bytes& b) { put<std::uint32_t>(b, table + 4, 5); },
       "end-of-file during chunk with index 5", 500},
      {"entries garbage", [&](Bytes& b) { for (std::size_t i = table + 8; i < b.size(); i++) b[i] = 0x3C; },
       "corrupt chunk table of variably chunked points", 0},
      {"writer never finished", [&](Bytes& b) { put<std::int64_t>(b, 0, 0); },
       "variably chunked points need their chunk table", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data = intact;
    c.damage(data);
    const Decoded decoded = decompress(config, data, 0, simple_count);
    EXPECT_EQ(decoded.error, c.error);
    // Here the exact number of points is pinned, and every point read must be the original.
    EXPECT_EQ(decoded.records.size(), c.read * simple_size);
    EXPECT_TRUE(Bytes(decoded.records.begin(), decoded.records.end()) ==
                Bytes(records, records + decoded.records.size()));
  }
}

// A corrupt chunk costs only its own points: the next read goes on with the next chunk.
TEST(CompressedEngines, ReadingGoesOnAfterACorruptChunk) {
  const Bytes las = sample("simple.las");
  const std::uint8_t* records = las.data() + simple_records;
  const Pakmor config = make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2, 100);
  Bytes data = compress(config, records, simple_size, simple_count);
  // A file holding the first 500 points puts its table where chunk 5 begins in the whole file.
  const Bytes first_chunks = compress(config, records, simple_size, 500);
  const std::size_t chunk_5 = static_cast<std::size_t>(get<std::int64_t>(first_chunks, 0));
  // Forty bytes of chunk 5 are replaced by a pattern from the index, so the damage is the same on
  // each run.
  for (std::size_t i = chunk_5 + 40; i < chunk_5 + 80; i++) data[i] = static_cast<std::uint8_t>(i * 37);

  LASpoint point;
  ASSERT_TRUE(point.init(nullptr, config.items));
  LASpointReader reader;
  ASSERT_TRUE(reader.setup(config.num_items(), config.items.data(), &config));
  ByteStreamInArray in(data.data(), static_cast<std::int64_t>(data.size()));
  ASSERT_TRUE(reader.init(&in));
  std::uint32_t read = 0, failures = 0;
  // Reads go on until 500 points have been read and a failure has happened; ASSERT_LT stops the
  // loop if no failure ever comes.
  while (read < 500 || failures == 0) {
    ASSERT_LT(read, simple_count);
    if (reader.read(point.item_pointers.data())) {
      read++;
    } else {
      EXPECT_STREQ(reader.last_error(), "chunk with index 5 of 12 is corrupt");
      failures++;
    }
  }
  // The one failed read uses up all of chunk 5, so the next read gives point 600.
  EXPECT_EQ(failures, 1u);
  for (std::uint32_t i = 600; i < simple_count; i++) {
    ASSERT_TRUE(reader.read(point.item_pointers.data())) << i;
    ASSERT_TRUE(point_to_record(point) == Bytes(records + i * simple_size, records + (i + 1) * simple_size)) << i;
  }
  EXPECT_TRUE(reader.check_end());
}

// Any cut and any changed bytes give points or a clean error, never a crash
// or a read outside the data (run under the sanitizers).
TEST(CompressedEngines, HostileBytesNeverCrash) {
  const Bytes las = sample("simple.las");
  const std::uint8_t* records = las.data() + simple_records;
  const Pakmor configs[] = {
      make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2, 100),
      make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE_CHUNKED, 2, 0),
      make_config(3, 34, Pakmor::COMPRESSOR_POINTWISE, 1),
  };
  // A fixed seed makes every round repeat the same cuts and changes; each value lies in 0 to
  // 32767, so random() * size / 0x8000 is always below size.
  std::uint32_t state = 7;
  auto random = [&] {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
  };
  for (const Pakmor& config : configs) {
    std::function<bool(std::size_t)> borders;
    // Only the variable configuration gets borders, one after every 150th point.
    if (config.chunk_size == 0) borders = [](std::size_t i) { return i % 150 == 149; };
    const Bytes intact = compress(config, records, simple_size, simple_count, nullptr, borders);
    for (int round = 0; round < 150; round++) {
      Bytes data = intact;
      // Every third round cuts the data at a random length; the others change 1 to 5 random bytes
      // to random values.
      if (round % 3 == 0) {
        data.resize(random() * data.size() / 0x8000);
      } else {
        for (int flips = 1 + round % 5; flips > 0; flips--) data[random() * data.size() / 0x8000] = random() & 0xFF;
      }
      LASpoint point;
      ASSERT_TRUE(point.init(nullptr, config.items));
      LASpointReader reader;
      ASSERT_TRUE(reader.setup(config.num_items(), config.items.data(), &config));
      ByteStreamInArray in(data.data(), static_cast<std::int64_t>(data.size()));
      ASSERT_TRUE(reader.init(&in));
      // Results of seek, read and check_end are ignored: only a crash or an out-of-range read
      // fails this test.
      reader.seek(0, random() % simple_count);
      for (std::uint32_t i = 0; i < simple_count + 10; i++) reader.read(point.item_pointers.data());
      reader.check_end();
    }
  }
}

}  // namespace
}  // namespace tinrise
