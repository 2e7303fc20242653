// The layer record: its bytes as written, and reading records built byte by
// byte, with surplus bytes, unknown kinds and sizes that do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "las/core/bytestream_array.h"
#include "layers/las_layer.h"
#include "layers/las_layer_kinds.h"
#include "support/las_bytes.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;
using test::put;

// Copies the object's raw bytes, so every value lands in host byte order, the same order the
// reader and writer are expected to use.
void append(Bytes& b, const void* bytes, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  b.insert(b.end(), p, p + size);
}

// Appends exactly sizeof(T) bytes, so callers pick the stored width through T. For example,
// append_value<std::uint16_t> adds two bytes.
template <typename T>
void append_value(Bytes& b, T value) {
  append(b, &value, sizeof(T));
}

// A layer record as a reader expects it; size covers everything given.
Bytes record(std::uint32_t type, std::uint32_t fields, std::uint32_t compression, std::uint32_t modification_mask,
             const Bytes& modifications, std::uint32_t ignore_mask, const std::vector<std::uint32_t>& ignore_words,
             const std::string& description, const Bytes& specialized, const Bytes& data = {}) {
  // Header layout: an int64 size at 0, then nine uint32 words at 8 through 40, where type is at 8,
  // fields at 12, compression at 16, modification_mask at 20, ignore_mask at 24, description size
  // at 28, and 44 at 40. That is 44 bytes in total.
  Bytes b;
  append_value<std::int64_t>(b, 0);
  for (std::uint32_t v : {type, fields, compression, modification_mask, ignore_mask,
                          static_cast<std::uint32_t>(description.size()), 0u, 0u, 44u}) {
    append_value(b, v);
  }
  append(b, modifications.data(), modifications.size());
  for (std::uint32_t w : ignore_words) append_value(b, w);
  append(b, description.data(), description.size());
  append(b, specialized.data(), specialized.size());
  append(b, data.data(), data.size());
  // The stored size spans the whole record, trailing data included, so a reader can find the next
  // layer at start plus size.
  put<std::int64_t>(b, 0, static_cast<std::int64_t>(b.size()));
  return b;
}

Bytes output_bytes(ByteStreamOutArray& out) { return Bytes(out.get_data(), out.get_data() + out.get_size()); }

LASheader identified_header() {
  LASheader header;
  // The copies write exactly 10 and 8 characters with no terminator. The rest of each field keeps
  // whatever the default header holds.
  std::memcpy(header.system_identifier, "identifier", 10);
  std::memcpy(header.generating_software, "software", 8);
  return header;
}

TEST(LayerRecord, HeaderLayerBytesWrittenAtOnceOrFromMemory) {
  LASheader header = identified_header();
  Bytes specialized;
  append_value<std::uint16_t>(specialized, 2);
  // Mask 0x30 selects two 32-byte fields: the system identifier at offset 0 and the generating
  // software at offset 32, giving 64 bytes.
  Bytes modifications(64, 0);
  std::memcpy(modifications.data(), "identifier", 10);
  std::memcpy(modifications.data() + 32, "software", 8);
  // The specialized part is a single uint16 of 2, which is its own size with nothing following.
  const Bytes expected = record(8, 0, 1, 0x30, modifications, 0, {}, "abc", specialized);
  ASSERT_EQ(expected.size(), 44u + 64u + 3u + 2u);
  // The record must come out identical whether init_writing receives the stream or nullptr. In
  // both cases done_writing emits it to the same stream.
  for (bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory);
    ByteStreamOutArray out;
    // The five-byte prefix shows that start_position records where the layer began in the stream
    // rather than assuming zero.
    const std::uint8_t prefix[5] = {9, 9, 9, 9, 9};
    out.write_bytes(prefix, 5);
    std::unique_ptr<LASlayer> layer = create_layer(8, 0, 1);
    layer->header = &header;
    layer->modification_mask = 0x30;
    layer->set_description("abc");
    ASSERT_TRUE(layer->init_writing(in_memory ? nullptr : &out));
    ASSERT_TRUE(layer->encode_point(LASpoint(), LASpoint()));
    ASSERT_TRUE(layer->done_writing(&out));
    EXPECT_EQ(layer->start_position, 5);
    EXPECT_EQ(layer->size, 113);
    const Bytes written = output_bytes(out);
    EXPECT_EQ(Bytes(written.begin() + 5, written.end()), expected);
  }
}

TEST(LayerRecord, IgnoredClassificationsSelectWordsAndOnlyWordZeroIsConsulted) {
  struct ignore_case {
    std::vector<std::uint32_t> codes;
    std::uint32_t mask;
    std::vector<std::uint32_t> words;  // the stored words, in order
  };
  // Each code sets bit code%32 in word code/32, and bit code/32 of the mask marks that word as
  // present. For example, 40 gives word 1 bit 8 (256) and mask 2. For {2,40,255,3}, word 0 is
  // 4|8=12, word 7 is 1<<31, and the mask is 0x83.
  const ignore_case cases[] = {
      {{2}, 1, {4}},
      {{40}, 2, {1u << 8}},
      {{2, 40, 255, 3}, 0x83, {12, 1u << 8, 1u << 31}},
  };
  for (const ignore_case& c : cases) {
    LASheader header;
    ByteStreamOutArray out;
    std::unique_ptr<LASlayer> layer = create_layer(8, 0, 1);
    layer->header = &header;
    for (std::uint32_t code : c.codes) layer->add_ignored_classification(code);
    EXPECT_EQ(layer->ignore_mask, c.mask);
    ASSERT_TRUE(layer->init_writing(&out));
    ASSERT_TRUE(layer->done_writing(&out));
    const Bytes b = output_bytes(out);
    // Only the words whose mask bit is set are stored, in ascending word order. They sit after the
    // 44-byte header, and the 2-byte specialized part follows them.
    ASSERT_EQ(b.size(), 44 + 4 * c.words.size() + 2);
    EXPECT_EQ(get<std::uint32_t>(b, 24), c.mask);
    for (std::size_t i = 0; i < c.words.size(); i++) EXPECT_EQ(get<std::uint32_t>(b, 44 + 4 * i), c.words[i]);
  }
  LASlayerHeader layer;
  // Class 8 would be bit 8 of word 0. Setting the same bit in word 1 must not mark class 8 as
  // ignored.
  layer.add_ignored_classification(40);  // bit 8 of word 1: class 8 is not ignored
  LASpoint point;
  point.classification = 8;
  EXPECT_FALSE(layer.is_ignored(point));
  layer.add_ignored_classification(8);
  EXPECT_TRUE(layer.is_ignored(point));
}

TEST(LayerRecord, FilterOptionTextAndAddVlrRecordLayout) {
  LASheader header;
  ByteStreamOutArray out;
  std::unique_ptr<LASlayer> filter = create_layer(64, 0, 1);
  // The cast relies on create_layer(64, 0, 1) returning the options-carrying kind.
  static_cast<LASlayerOptions&>(*filter).options = "-keep_class 2";  // 13 characters
  ASSERT_EQ(filter->write_specialized_header(out), true);
  Bytes b = output_bytes(out);
  // Filter header: a uint16 total size, a uint16 text length, then the text with no terminator, so
  // 2+2+13 = 17.
  ASSERT_EQ(b.size(), 17u);
  EXPECT_EQ(get<std::uint16_t>(b, 0), 17);
  EXPECT_EQ(get<std::uint16_t>(b, 2), 13);
  EXPECT_EQ(std::string(b.begin() + 4, b.end()), "-keep_class 2");

  ByteStreamOutArray vlr_out;
  LASlayerAddVLR vlr;
  std::memcpy(vlr.user_id, "user", 4);
  vlr.record_id = 7;
  vlr.data = {1, 2, 3};
  ASSERT_TRUE(vlr.write_specialized_header(vlr_out));
  b = output_bytes(vlr_out);
  // Add-VLR header: a uint32 total size, a 16-byte user_id at 4, a uint16 record_id at 20, a
  // uint16 data length at 22, then the data. That is 4+16+2+2+3 = 27.
  ASSERT_EQ(b.size(), 27u);
  EXPECT_EQ(get<std::uint32_t>(b, 0), 27u);
  // Reading user_id as a C string only stops at "user" if byte 8 is zero, so this also checks the
  // padding.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 4), "user");
  EXPECT_EQ(get<std::uint16_t>(b, 20), 7);
  EXPECT_EQ(get<std::uint16_t>(b, 22), 3);
  EXPECT_EQ(b[26], 3);
}

Bytes u16(std::uint16_t v) {
  Bytes b;
  append_value(b, v);
  return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) append(b, p.data(), p.size());
  return b;
}

TEST(LayerRecord, ReadingSpecializedHeadersSkipsSurplusAndRejectsShortOnes) {
  const std::string loading = "ERROR: loading specialized header for LASlayer\n";
  struct read_case {
    const char* name;
    std::uint32_t type, fields, compression;
    Bytes specialized;
    std::string stderr_text;  // empty: accepted
  };
  // Every record here has no modifications or ignores and ends with one 0xAB data byte. In each
  // case the specialized part begins with its own size. Accepted cases must leave the stream
  // exactly at that data byte, even when the stated size exceeds what the fields need.
  const read_case cases[] = {
      {"header with surplus", 8, 0, 1, concat({u16(6), {1, 2, 3, 4}}), ""},
      {"header too short", 8, 0, 1, u16(1), "ERROR: offset_to_data 1 < 2\n" + loading},
      {"classification raw with surplus", 1, 256, 1, concat({u16(5), {8, 0xEE, 0xEE}}), ""},
      {"classification raw short", 1, 256, 1, concat({u16(2), {8}}),
       "ERROR: layer replace classification raw specialized header has offset_to_data 2 < 3\n" + loading},
      {"Z raw 24 bits", 1, 4, 1, concat({u16(3), {24}}),
       "ERROR: layer replace Z raw specialized has unsupported max_value_bits of 24\n" + loading},
      {"Z raw short", 1, 4, 1, concat({u16(2), {16}}),
       "ERROR: layer replace Z raw specialized has offset_to_data 2 < 3\n" + loading},
      {"classification list", 1, 256, 2, concat({u16(6), {2, 2, 5, 1}}), ""},
      {"classification list short", 1, 256, 2, concat({u16(5), {2, 2, 5, 1}}),
       "ERROR: offset_to_data 5 < 3+2+1\n" + loading},
      {"user data raw short", 1, 16384, 1, concat({u16(3), {0, 8}}),
       "ERROR: layer replace user data raw specialized has offset_to_data 3 < 4\n" + loading},
      {"user data compressed short", 1, 16384, 2, concat({u16(3), {0, 8}}),
       "ERROR: layer replace user data compressed specialized has offset_to_data 3 < 4\n" + loading},
      {"RGB compressed short", 4, 131072, 2, concat({u16(3), {1, 0}}),
       "ERROR: layer add RGB compressed specialized has offset_to_data 3 < 4\n" + loading},
      {"filter short", 64, 0, 1, concat({u16(3), u16(0)}),
       "ERROR: layer filter specialized header has offset_to_data 3 < 4\n" + loading},
      {"transform short", 128, 0, 1, concat({u16(2), u16(0)}),
       "ERROR: layer transform specialized header has offset_to_data 2 < 4\n" + loading},
      {"transform with surplus", 128, 0, 1, concat({u16(9), u16(2), {'-', 'x', 0, 0, 0}}), ""},
      {"add vlr short", 256, 0, 1, Bytes{20, 0, 0, 0},
       "ERROR: layer add vlr specialized header has offset_to_data 20 < 24\n" + loading},
      {"extended counts without itself", 1, 16777216, 2, concat({u16(3), {7, 7, 7}}), ""},
      {"unknown kind", 1, 8, 1, u16(2), "ERROR: unknown layer of type 1 fields 8 compression 1\n"},
      {"flag kinds are pointwise only", 1, 512, 1, u16(2),
       "ERROR: unknown layer of type 1 fields 512 compression 1\n"},
      {"specialized header cut short", 256, 0, 1, Bytes{24, 0}, loading},
      {"add vlr surplus beyond the file", 256, 0, 1, concat({Bytes{0xF0, 0xFF, 0xFF, 0xFF}, Bytes(20, 0)}), loading},
      {"add vlr with record data", 256, 0, 1, concat({Bytes{26, 0, 0, 0}, Bytes(18, 0), u16(2), {5, 6}}), ""},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    LASheader header;
    // The trailing 0xAB lets the test check that reading stopped at the start of the layer's data
    // and did not consume it.
    const Bytes b = record(c.type, c.fields, c.compression, 0, {}, 0, {}, "", c.specialized, {0xAB});
    ByteStreamInArray in(b.data(), static_cast<std::int64_t>(b.size()));
    testing::internal::CaptureStderr();
    std::unique_ptr<LASlayer> layer = read_layer(in, &header);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text);
    // A layer must come back exactly when nothing was printed. Warnings therefore count as
    // failures here.
    EXPECT_EQ(layer != nullptr, c.stderr_text.empty());
    if (layer) {
      // 44 + specialized size is where the data begins, because modifications, ignores and
      // description are all empty.
      EXPECT_EQ(in.tell(), static_cast<std::int64_t>(44 + c.specialized.size()));
      EXPECT_EQ(in.get_byte(), 0xABu);
      EXPECT_EQ(layer->size, static_cast<std::int64_t>(b.size()));
    }
  }
}

TEST(LayerRecord, ModificationsAreReadIntoTheHeaderInBitOrder) {
  // Values must follow ascending mask-bit order: bit 0 (uint16), bit 22 (max_z then min_z as
  // doubles), bit 25 (uint32), bit 26 (uint64), then bit 27 (15 uint64). That totals 2+16+4+8+120
  // = 150 bytes.
  Bytes modifications;
  append_value<std::uint16_t>(modifications, 321);            // 0x1 file_source_ID
  append_value<double>(modifications, 9.5);                   // 0x400000 max_z
  append_value<double>(modifications, -1.5);                  // 0x400000 min_z
  append_value<std::uint32_t>(modifications, 4);              // 0x2000000 extended vlrs
  append_value<std::uint64_t>(modifications, 7000000000ull);  // 0x4000000
  for (std::uint64_t i = 0; i < 15; i++) append_value<std::uint64_t>(modifications, 100 + i);  // 0x8000000
  const std::uint32_t mask = 0x1 | 0x400000 | 0x2000000 | 0x4000000 | 0x8000000;
  ASSERT_EQ(modification_size(mask), modifications.size());
  // Ignore mask 1 with word 4 marks classification 2. "run" is the description, and u16(2) is an
  // empty specialized part.
  const Bytes b = record(8, 0, 1, mask, modifications, 1, {4}, "run", u16(2));
  LASheader header;
  ByteStreamInArray in(b.data(), static_cast<std::int64_t>(b.size()));
  std::unique_ptr<LASlayer> layer = read_layer(in, &header);
  ASSERT_TRUE(layer);
  EXPECT_EQ(header.file_source_ID, 321);
  EXPECT_EQ(header.max_z, 9.5);
  EXPECT_EQ(header.min_z, -1.5);
  EXPECT_EQ(header.number_of_extended_variable_length_records, 4u);
  EXPECT_EQ(header.extended_number_of_point_records, 7000000000ull);
  // The fifteenth value is 100+14 = 114, which confirms that all 15 by-return counts were read in
  // order.
  EXPECT_EQ(header.extended_number_of_points_by_return[14], 114u);
  EXPECT_EQ(layer->ignore_classification_mask[0], 4u);
  EXPECT_EQ(layer->description, "run");
  EXPECT_EQ(in.tell(), static_cast<std::int64_t>(b.size()));

  // Three cuts: 44+24 falls two bytes into the uint64 that starts at modification offset 22; +2
  // past the modifications splits ignore word 0; +4+1 leaves one of the three description bytes.
  for (std::size_t cut : {std::size_t{44 + 24}, std::size_t{44 + modifications.size() + 2},
                          std::size_t{44 + modifications.size() + 4 + 1}}) {
    SCOPED_TRACE(cut);
    Bytes short_record(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut));
    ByteStreamInArray short_in(short_record.data(), static_cast<std::int64_t>(short_record.size()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_layer(short_in, &header));
    const std::string text = testing::internal::GetCapturedStderr();
    if (cut == 44 + 24) {
      EXPECT_EQ(text, "ERROR: reading modified extended_number_of_point_records\n"
                      "ERROR: reading LAS header modifications\n");
    } else if (cut == 44 + modifications.size() + 2) {
      EXPECT_EQ(text, "ERROR: reading ignore_classification_mask[0]\nERROR: reading LAS point ignores\n");
    } else {
      EXPECT_EQ(text, "ERROR: reading description of size 3\nERROR: reading layer description\n");
    }
  }
}

TEST(LayerRecord, SizesFromTheFileAreCheckedBeforeUse) {
  LASheader header;
  Bytes b = record(8, 0, 1, 0, {}, 0, {}, "", u16(2));
  put<std::uint32_t>(b, 28, 0xFFFFFFF0u);  // description_size far beyond the file
  // A size of 2^62 keeps the record-size check from firing, so the description size is the check
  // that must reject the record.
  put<std::int64_t>(b, 0, std::int64_t{1} << 62);
  ByteStreamInArray in(b.data(), static_cast<std::int64_t>(b.size()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(read_layer(in, &header));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: reading description of size 4294967280\nERROR: reading layer description\n");

  b = record(8, 0, 1, 0, {}, 0, {}, "", u16(2));
  // 12 is below the 44-byte header, so the record is refused before any field after the header is
  // read.
  put<std::int64_t>(b, 0, 12);  // the next layer would start inside this one
  ByteStreamInArray small(b.data(), static_cast<std::int64_t>(b.size()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(read_layer(small, &header));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: layer size 12 smaller than its header\n");
}

std::string listing(const LASlayer& layer, bool brief) {
  // print_info writes to a FILE*, so a temporary file captures the text, which is then rewound and
  // read back in full.
  std::FILE* file = std::tmpfile();
  layer.print_info(file, brief);
  std::rewind(file);
  std::string text;
  char block[512];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof(block), file)) > 0) text.append(block, n);
  std::fclose(file);
  return text;
}

TEST(LayerRecord, ListingNamesTheKindAndItsModifications) {
  LASheader header;
  std::unique_ptr<LASlayer> layer = create_layer(16, 0, 2);
  layer->header = &header;
  layer->add_ignored_classification(2);
  layer->set_description("-drop_class 7");
  ByteStreamOutArray out;
  ASSERT_TRUE(layer->init_writing(&out));
  ASSERT_TRUE(layer->done_writing(&out));
  // The test never sets modification_mask, so the delete layer supplies 7352320 (0x703000) itself.
  // That is bits 12, 13, 20, 21 and 22: 4+20+16+16+16 = 72 bytes. With 44 header, 4 ignore and 13
  // description bytes, that makes 133, leaving 6 of the 139 for the specialized part.
  EXPECT_EQ(listing(*layer, false),
            "  start_position             0\n"
            "  size                     139\n"
            "  type                      16 (delete)\n"
            "  fields                     0 (all)\n"
            "  compression                2 (pointwise)\n"
            "  modification_mask    7352320 number_of_point_records number_of_points_by_return max_x min_x "
            "max_y min_y max_z min_z\n"
            "  ignore_mask                1 (classification 2)\n"
            "  header_size               44\n"
            "  modification size         72\n"
            "  ignore size                4\n"
            "  description size          13\n"
            "  description           -drop_class 7\n");
  // The brief form prints only the description line.
  EXPECT_EQ(listing(*layer, true), "  description           -drop_class 7\n");
}

TEST(LayerRecord, ClassificationListAboveAByteIsRefused) {
  LASlayerReplaceClassificationCompressed layer;
  testing::internal::CaptureStderr();
  // 256 does not fit in a byte, and the error names index 1, the first offending entry.
  EXPECT_FALSE(layer.set_classifications({2, 256}, false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: classification[1] of 256 outside valid range\n");
  // An empty list is accepted and yields 32 entries, the last being 31.
  ASSERT_TRUE(layer.set_classifications({}, false));
  EXPECT_EQ(layer.classifications.size(), 32u);
  EXPECT_EQ(layer.classifications[31], 31);
}

}  // namespace
}  // namespace tinrise
