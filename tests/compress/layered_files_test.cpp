// Compressed LAS 1.4 files through the LAS reader and writer: a sample written
// by another program decodes to the points of its LAS twin and re-encodes to
// its own bytes; LAS 1.4 files of every point type go to .kpz and back byte for
// byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compress/ac_decoder.h"
#include "compress/integer_coder.h"
#include "las/core/bytestream_array.h"
#include "las/io/las_reader_las.h"
#include "las/io/las_writer_las.h"
#include "options/open/las_reader_factory.h"
#include "support/arguments.h"
#include "support/las_bytes.h"
#include "support/point_fields.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;

const std::string data_folder = std::string(TINRISE_TEST_DATA) + "/real/";
const std::string sample = data_folder + "1.2-with-color.chunked.kpz";
const std::string twin = data_folder + "1.2-with-color.las";

// The point counts of a variably chunked file's chunks, decoded from its table
// by hand: per chunk a count (context 0) and a byte size (context 1).
std::vector<std::uint32_t> chunk_counts(const Bytes& file) {
  const std::size_t table = static_cast<std::size_t>(get<std::int64_t>(file, get<std::uint32_t>(file, 96)));
  const std::uint32_t chunks = get<std::uint32_t>(file, table + 4);
  ByteStreamInArray in(file.data() + table + 8, static_cast<std::int64_t>(file.size() - table - 8));
  AcDecoder decoder;
  decoder.init(&in);
  IntegerCoder entries(decoder, 32, 2, 8, 0);
  entries.init_decoder();
  std::vector<std::uint32_t> counts;
  std::int32_t count = 0, size = 0;
  for (std::uint32_t i = 0; i < chunks; i++) {
    count = entries.decode(count, 0);
    size = entries.decode(size, 1);
    counts.push_back(static_cast<std::uint32_t>(count));
  }
  return counts;
}

// From the chunk table position to the end of the chunk table (the EVLRs follow).
Bytes point_data(const Bytes& file) {
  const std::size_t start = get<std::uint32_t>(file, 96) + 8;
  const std::size_t end = file[25] >= 4 && get<std::uint32_t>(file, 243) ? get<std::uint64_t>(file, 235) : file.size();
  return Bytes(file.begin() + start, file.begin() + end);
}

TEST(LayeredFiles, SampleDecodesToThePointsOfItsLasTwin) {
  const std::vector<test::PointFields> decoded = test::sorted_point_fields(sample);
  ASSERT_EQ(decoded.size(), 1065u);
  EXPECT_TRUE(decoded == test::sorted_point_fields(twin));
}

TEST(LayeredFiles, SampleReEncodesToItsOwnBytes) {
  // The same points in the same chunks give the same layers and chunk table:
  // the encoder makes every choice the other program made.
  const Bytes original = test::read_file_bytes(sample);
  const std::vector<std::uint32_t> counts = chunk_counts(original);
  ASSERT_GT(counts.size(), 1u);
  test::TempDir dir;
  {
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(sample.c_str()));
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(dir.file("copy.kpz").c_str(), &reader.header, 3, 2, 0));
    std::size_t chunk = 0, in_chunk = 0;
    while (reader.next_point()) {
      if (in_chunk == counts[chunk]) {
        ASSERT_TRUE(writer.chunk());
        chunk++;
        in_chunk = 0;
      }
      ASSERT_TRUE(writer.put_point(reader.point));
      in_chunk++;
    }
    EXPECT_GT(writer.close(), 0);
    reader.close();
  }
  const Bytes copy = test::read_file_bytes(dir.file("copy.kpz"));
  EXPECT_EQ(copy[104], 0x87);
  EXPECT_GT(point_data(original).size(), 29000u);
  EXPECT_TRUE(point_data(copy) == point_data(original));
}

// Reads every point of `input` and writes it to `output` with `compressor`;
// with chunk size 0 a chunk ends after every `variable_chunks[i]` points in turn.
void copy_file(const std::string& input, const std::string& output, std::uint16_t compressor, int chunk_size,
               const std::vector<std::uint32_t>& variable_chunks = {}) {
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(input.c_str()));
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(output.c_str(), &reader.header, compressor, 2, chunk_size));
  std::size_t chunk = 0, in_chunk = 0;
  while (reader.next_point()) {
    if (!variable_chunks.empty() && in_chunk == variable_chunks[chunk % variable_chunks.size()]) {
      ASSERT_TRUE(writer.chunk());
      chunk++;
      in_chunk = 0;
    }
    ASSERT_TRUE(writer.put_point(reader.point));
    in_chunk++;
  }
  EXPECT_EQ(reader.points_done, reader.point_count);
  EXPECT_FALSE(reader.read_failed());
  EXPECT_GT(writer.close(), 0);
  reader.close();
}

TEST(LayeredFiles, RealLasOnePointFourFileRoundTripsByteForByte) {
  test::TempDir dir;
  const std::string original = data_folder + "test1_4.las";
  copy_file(original, dir.file("x.kpz"), 3, 50000);
  const Bytes compressed = test::read_file_bytes(dir.file("x.kpz"));
  EXPECT_EQ(compressed[104], 0x86);
  EXPECT_LT(compressed.size(), test::read_file_bytes(original).size() / 2);
  copy_file(dir.file("x.kpz"), dir.file("back.las"), 0, -1);
  EXPECT_TRUE(test::read_file_bytes(dir.file("back.las")) == test::read_file_bytes(original));
}

// The extra-bytes attributes of extrabytes.las: three I16, 7 undocumented
// bytes, two I8, a U32 and a U64: 27 bytes.
void add_sample_attributes(LASheader& header) {
  header.add_attribute(LASextraAttribute(23, "Colors", ""));
  LASextraAttribute reserved(0, "Reserved", "");
  reserved.options = 7;
  header.add_attribute(reserved);
  header.add_attribute(LASextraAttribute(12, "Flags", ""));
  header.add_attribute(LASextraAttribute(5, "Intensity", ""));
  header.add_attribute(LASextraAttribute(7, "Time", ""));
  header.refresh_extra_bytes_vlr();
}

// A LAS 1.4 file of `type` whose every field moves in the ways that the codecs
// treat apart: return patterns up to 15 of 15, classes above 31, all flags,
// repeated and jumping GPS times, colours grey and not, runs of points on
// `channels` scanner channels, wave packets, and extra bytes.
void write_generated_las(const std::string& path, int type, bool extra_bytes, int channels, std::uint32_t seed) {
  const int base_sizes[] = {30, 36, 38, 59, 67};
  LASheader header;
  header.version_minor = 4;
  header.header_size = 375;
  header.offset_to_point_data = 375;
  header.point_data_format = static_cast<std::uint8_t>(type);
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.001;
  if (extra_bytes) add_sample_attributes(header);
  header.point_data_record_length = static_cast<std::uint16_t>(base_sizes[type - 6] + header.attributes_size());
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(path.c_str(), &header));
  LASpoint p;
  ASSERT_TRUE(p.init(&header, type, header.point_data_record_length, &header));
  std::uint32_t state = seed;
  auto random = [&](std::uint32_t range) {
    state = state * 214013u + 2531011u;
    return ((state >> 16) & 0x7FFF) % range;
  };
  double time = 300000.0;
  int channel = 0;
  std::uint64_t offset = 100000;
  for (int i = 0; i < 3000; i++) {
    if (random(40) == 0) channel = static_cast<int>(random(channels));
    p.extended_scanner_channel = channel;
    // Coordinates wrap around at the extremes, as stored integers do.
    p.X = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.X) + random(2001) - 1000 + (i % 500 == 0 ? 1u << 30 : 0));
    p.Y = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.Y) + random(301) - 150);
    p.Z = 20000 + static_cast<std::int32_t>(random(5000));
    if (i % 700 == 0) p.Z = INT32_MIN;
    const int pulse = static_cast<int>(random(16));
    p.extended_number_of_returns = pulse;
    p.extended_return_number = random(10) == 0 ? random(16) : (pulse ? 1 + random(pulse) : 0);
    p.intensity = static_cast<std::uint16_t>(random(8) ? 100 + random(900) : random(65536));
    p.scan_direction_flag = random(30) == 0 ? !p.scan_direction_flag : p.scan_direction_flag;
    p.edge_of_flight_line = random(100) == 0;
    p.classification = static_cast<std::uint8_t>(random(5) ? 2 : random(32));
    p.extended_classification = static_cast<std::uint8_t>(random(20) == 0 ? 32 + random(224) : p.classification);
    p.synthetic_flag = random(50) == 0;
    p.keypoint_flag = random(70) == 0;
    p.withheld_flag = random(90) == 0;
    p.extended_classification_flags = random(60) == 0 ? 8 : 0;
    p.extended_scan_angle = static_cast<std::int16_t>(random(4) ? p.extended_scan_angle : random(30001) - 15000);
    p.user_data = static_cast<std::uint8_t>(random(10) ? p.user_data : random(256));
    p.point_source_ID = static_cast<std::uint16_t>(random(200) ? p.point_source_ID : random(65536));
    // Returns of one pulse share a time; pulses step on, sometimes far.
    if (p.extended_return_number <= 1) time += random(50) == 0 ? 1e7 * (random(3) + 1) : 0.00001 * (1 + random(3));
    if (random(300) == 0) time = -0.0;
    p.gps_time = time;
    if (random(3)) {
      p.rgb[0] = p.rgb[1] = p.rgb[2] = static_cast<std::uint16_t>(random(65536));
    } else {
      for (int c = 0; c < 3; c++) p.rgb[c] = static_cast<std::uint16_t>(p.rgb[c] + random(512) - 256);
    }
    p.rgb[3] = static_cast<std::uint16_t>(random(5) ? p.rgb[3] : random(65536));
    const std::uint32_t packet_size = 100 + random(3);
    const std::uint32_t step = random(4);
    offset = step == 0 ? offset : step == 1 ? offset + packet_size : step == 2 ? offset + random(10000) : random(1000) * (1ull << 33);
    p.wave_packet[0] = static_cast<std::uint8_t>(1 + random(2));
    std::memcpy(p.wave_packet + 1, &offset, 8);
    std::memcpy(p.wave_packet + 9, &packet_size, 4);
    for (int f = 13; f < 29; f++) p.wave_packet[f] = static_cast<std::uint8_t>(random(4) ? p.wave_packet[f] : random(256));
    for (int b = 0; b < p.extra_byte_count; b++) {
      p.extra_bytes[b] = static_cast<std::uint8_t>(b % 5 == 0 ? i : random(3) ? p.extra_bytes[b] : random(256));
    }
    ASSERT_TRUE(writer.put_point(p));
    writer.tally_point(p);
  }
  writer.patch_header(&header, true);
  writer.close();
}

TEST(LayeredFiles, GeneratedFilesOfEveryTypeRoundTripByteForByte) {
  test::TempDir dir;
  for (int type = 6; type <= 10; type++) {
    for (bool extra_bytes : {false, true}) {
      for (int channels : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << "type " << type << " extra bytes " << extra_bytes << " channels "
                                          << channels);
        const std::string original = dir.file("original.las");
        write_generated_las(original, type, extra_bytes, channels, static_cast<std::uint32_t>(type * 10 + channels));
        // Fixed chunks of 1000 points, and variable chunks of changing sizes.
        copy_file(original, dir.file("fixed.kpz"), 3, 1000);
        copy_file(original, dir.file("variable.kpz"), 3, 0, {1, 700, 2, 1500});
        const Bytes expected = test::read_file_bytes(original);
        for (const char* compressed : {"fixed.kpz", "variable.kpz"}) {
          SCOPED_TRACE(compressed);
          const Bytes written = test::read_file_bytes(dir.file(compressed));
          EXPECT_EQ(written[104], 0x80 | type);
          EXPECT_LT(written.size(), expected.size());
          copy_file(dir.file(compressed), dir.file("back.las"), 0, -1);
          EXPECT_TRUE(test::read_file_bytes(dir.file("back.las")) == expected);
        }
      }
    }
  }
}

// Every point the opener's reader delivers, as X, Y, Z, class and intensity.
std::vector<std::array<int, 5>> opened_points(const std::vector<std::string>& options, std::uint32_t selective) {
  std::vector<std::string> args = {"-i", sample};
  args.insert(args.end(), options.begin(), options.end());
  test::Arguments arguments(args);
  LASreaderFactory opener;
  EXPECT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  opener.set_decompress_selective(selective);
  std::unique_ptr<LASreader> reader = opener.open();
  std::vector<std::array<int, 5>> points;
  if (!reader) return points;
  while (reader->next_point()) {
    const LASpoint& p = reader->point;
    points.push_back({p.X, p.Y, p.Z, p.classification, p.intensity});
  }
  reader->close();
  return points;
}

TEST(LayeredFiles, TheOpenersSelectionSkipsFieldsUnlessAFilterOrTransformReadsThem) {
  const auto full = opened_points({}, 0xFFFFFFFF);
  ASSERT_EQ(full.size(), 1065u);
  // Coordinates and classes only: the intensities stay those of each chunk's first point.
  const auto ground_fields = opened_points({}, 0x3);
  ASSERT_EQ(ground_fields.size(), full.size());
  std::size_t other_intensities = 0;
  for (std::size_t i = 0; i < full.size(); i++) {
    EXPECT_TRUE(std::equal(full[i].begin(), full[i].begin() + 4, ground_fields[i].begin())) << i;
    other_intensities += full[i][4] != ground_fields[i][4];
  }
  EXPECT_GT(other_intensities, 500u);
  // A filter on intensity or GPS time, or a transform, sees every field.
  struct Case {
    std::vector<std::string> options;
    bool drops;  // a filter that keeps only some points
  };
  const Case cases[] = {
      {{"-drop_intensity_below", "100"}, true}, {{"-keep_gps_time", "245000", "246500"}, true},
      {{"-scale_intensity", "2"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0]);
    const auto expected = opened_points(c.options, 0xFFFFFFFF);
    EXPECT_EQ(expected.size() < full.size(), c.drops);
    EXPECT_FALSE(expected.empty());
    EXPECT_TRUE(opened_points(c.options, 0x3) == expected);
  }
}

}  // namespace
}  // namespace tinrise
