// The per-point codecs of the layer kinds: what a layer written for a run
// gives back when applied to the points as read, the exact bits of the raw
// kinds, and the contexts of the compressed kinds against a direct coding.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compress/ac_encoder.h"
#include "compress/integer_coder.h"
#include "las/core/bytestream_array.h"
#include "layers/las_layer.h"
#include "layers/las_layer_kinds.h"
#include "support/las_bytes.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;

struct point_values {
  std::int32_t X = 0, Y = 0, Z = 0;
  std::uint8_t return_number = 1, number_of_returns = 1;
  std::uint8_t classification = 0, extended_classification = 0;
  std::uint8_t withheld = 0, synthetic = 0, keypoint = 0, extended_flags = 0;
  std::uint8_t user_data = 0;
  std::uint32_t deleted = 0;
  bool operator==(const point_values&) const = default;
};

// Copies the test values into a point, masking each to its field width (return numbers to 3 bits,
// classification to 5, the single flags to 1, the extended flags to 4), so a value like
// classification 33 is stored as 1; the deleted flag is copied whole.
void fill(LASpoint& p, const point_values& v) {
  p.X = v.X;
  p.Y = v.Y;
  p.Z = v.Z;
  p.return_number = v.return_number & 7;
  p.number_of_returns = v.number_of_returns & 7;
  p.classification = v.classification & 31;
  p.extended_classification = v.extended_classification;
  p.withheld_flag = v.withheld & 1;
  p.synthetic_flag = v.synthetic & 1;
  p.keypoint_flag = v.keypoint & 1;
  p.extended_classification_flags = v.extended_flags & 15;
  p.user_data = v.user_data;
  p.deleted_flag = v.deleted;
}

// Reads the point fields back unmasked, so for values already within their widths a fill followed
// by values_of gives the same values back, and a whole point can be checked with one equality.
point_values values_of(const LASpoint& p) {
  point_values v;
  v.X = p.X;
  v.Y = p.Y;
  v.Z = p.Z;
  v.return_number = p.return_number;
  v.number_of_returns = p.number_of_returns;
  v.classification = p.classification;
  v.extended_classification = p.extended_classification;
  v.withheld = p.withheld_flag;
  v.synthetic = p.synthetic_flag;
  v.keypoint = p.keypoint_flag;
  v.extended_flags = p.extended_classification_flags;
  v.user_data = p.user_data;
  v.deleted = p.deleted_flag;
  return v;
}

// Points with every return kind, classes 0 to 6 (2 among them) and spread coordinates.
std::vector<point_values> survey(int count) {
  // Each point's values are pure functions of its index, so two calls with the same count give
  // identical surveys.
  std::vector<point_values> points(static_cast<std::size_t>(count));
  for (int i = 0; i < count; i++) {
    point_values& v = points[static_cast<std::size_t>(i)];
    v.X = 100000 + (i * 7919) % 5000;
    v.Y = -200000 + (i * 104729) % 7000;
    v.Z = 1000 + (i * 37) % 300 - 150;
    // number_of_returns cycles 1, 2, 3 and return_number steps through it every three points; for
    // i = 5 that is 3 returns and return 1 + (5 / 3) % 3 = 2, so single, first, middle and last
    // returns all occur.
    v.number_of_returns = static_cast<std::uint8_t>(1 + i % 3);
    v.return_number = static_cast<std::uint8_t>(1 + (i / 3) % v.number_of_returns);
    // Classes run over 0 to 6 with period 7; class 2 falls on every i with i % 7 == 6 (6 * 5 = 30,
    // 30 % 7 = 2), which the ignored-class pass relies on.
    v.classification = static_cast<std::uint8_t>((i * 5) % 7);
    // Both classification forms carry the same code so either may be read or compared.
    v.extended_classification = v.classification;
    v.user_data = static_cast<std::uint8_t>((i * 13) % 50);
  }
  return points;
}

// Writes a layer for the changed points in memory and returns its record;
// `encoded` tells whether every point was accepted.
Bytes write_layer(LASlayer& layer, LASheader& header, const std::vector<point_values>& read,
                  const std::vector<point_values>& changed, bool* encoded = nullptr) {
  // The layer takes its scales and counts from this header, so it must be set before init_writing;
  // the output stream is only given at done_writing.
  layer.header = &header;
  ByteStreamOutArray out;
  EXPECT_TRUE(layer.init_writing(nullptr));
  LASpoint point, read_point;
  bool all = true;
  for (std::size_t i = 0; i < read.size(); i++) {
    fill(read_point, read[i]);
    fill(point, changed[i]);
    // encode_point is called before the && so every point is still encoded after an earlier one is
    // refused; only the result is remembered.
    all = layer.encode_point(point, read_point) && all;
  }
  // The whole record, header and point data, is produced here from what the layer gathered while
  // encoding.
  EXPECT_TRUE(layer.done_writing(&out));
  if (encoded) *encoded = all;
  return Bytes(out.get_data(), out.get_data() + out.get_size());
}

// Parses the record back into a layer and applies it to each read point in order, returning the
// points as the reader would see them.
std::vector<point_values> apply_layer(const Bytes& record, LASheader& header, const std::vector<point_values>& read) {
  ByteStreamInArray in(record.data(), static_cast<std::int64_t>(record.size()));
  // read_layer consumes the record header from the stream and picks the layer kind; the same
  // stream then continues into the layer's own data.
  std::unique_ptr<LASlayer> layer = read_layer(in, &header);
  EXPECT_TRUE(layer);
  // An empty result makes the caller's size check fail instead of crashing on a null layer.
  if (!layer) return {};
  EXPECT_TRUE(layer->init_reading(&in));
  std::vector<point_values> result;
  LASpoint point;
  for (const point_values& v : read) {
    fill(point, v);
    EXPECT_TRUE(layer->apply_to_point(point));
    // The layer's own deleted answer must agree with the flag it just left on the point.
    EXPECT_EQ(layer->point_is_deleted(), point.deleted_flag != 0);
    result.push_back(values_of(point));
  }
  layer->done_reading();
  return result;
}

// make builds a fresh layer for each pass so no coder state carries between passes; change
// rewrites point i of a copy of the read points.
struct codec_case {
  const char* name;
  std::function<std::unique_ptr<LASlayer>()> make;
  std::function<void(point_values&, int)> change;
};

// Raw user data layer; the cases pass few_values 1 for dictionary coding and 0 for plain
// fixed-width values of max_value_bits each.
std::unique_ptr<LASlayer> user_data_raw(std::uint32_t few_values, std::uint32_t bits) {
  auto layer = std::make_unique<LASlayerReplaceUserDataRaw>();
  layer->type = 1, layer->fields = 16384, layer->compression = 1;
  layer->few_values = few_values;
  layer->max_value_bits = bits;
  return layer;
}

// Classification layer over a list of codes; with unchanged set, codes outside the list pass
// through untouched, and without it such a code makes encode_point fail, as
// ValuesOutsideTheLayerFailTheWrite checks.
std::unique_ptr<LASlayer> classification_list(std::vector<std::uint32_t> list, bool unchanged) {
  auto layer = std::make_unique<LASlayerReplaceClassificationCompressed>();
  layer->type = 1, layer->fields = 256, layer->compression = 2;
  layer->set_classifications(list, unchanged);
  return layer;
}

// User data layer limited to min..max inclusive; a value outside the range fails the write, and
// min == max is one of the cases.
std::unique_ptr<LASlayer> user_data_range(std::uint32_t min, std::uint32_t max) {
  auto layer = std::make_unique<LASlayerReplaceUserDataCompressed>();
  layer->type = 1, layer->fields = 16384, layer->compression = 2;
  layer->min_value = min;
  layer->max_value = max;
  return layer;
}

// Raw Z layer; with 16 bits, values beyond the int16 range are clamped, as
// RawKindsStoreFixedWidths shows.
std::unique_ptr<LASlayer> z_raw(std::uint32_t bits) {
  auto layer = std::make_unique<LASlayerReplaceZRaw>();
  layer->type = 1, layer->fields = 4, layer->compression = 1;
  layer->max_value_bits = bits;
  return layer;
}

// Sets a single flag and the matching bit of the 4-bit extended flags together, so both forms
// agree: withheld is bit 2, synthetic bit 0, keypoint bit 1, and any other field (the overlap
// case, 4096) bit 3; keypoint 1 on flags 0101 gives 0111.
void set_flag(point_values& v, std::uint32_t fields, std::uint8_t bit) {
  switch (fields) {
    case 512: v.withheld = bit; v.extended_flags = static_cast<std::uint8_t>((v.extended_flags & ~4) | bit << 2); break;
    case 1024: v.synthetic = bit; v.extended_flags = static_cast<std::uint8_t>((v.extended_flags & ~1) | bit); break;
    case 2048: v.keypoint = bit; v.extended_flags = static_cast<std::uint8_t>((v.extended_flags & ~2) | bit << 1); break;
    default: v.extended_flags = static_cast<std::uint8_t>((v.extended_flags & ~8) | bit << 3); break;
  }
}

// Each layer kind is written for a run of changed points and applied to the read points, once with
// no ignored class and once ignoring class 2.
TEST(LayerCodec, AppliedLayersGiveTheChangedPoints) {
  const codec_case cases[] = {
      {"classification raw", [] { return create_layer(1, 256, 1); },
       [](point_values& v, int i) { v.classification = v.extended_classification = static_cast<std::uint8_t>((i * 3) % 9); }},
      {"user data raw bytes", [] { return user_data_raw(0, 8); },
       [](point_values& v, int i) { v.user_data = static_cast<std::uint8_t>(i * 31); }},
      {"user data raw 6 bits", [] { return user_data_raw(0, 6); },
       [](point_values& v, int i) { v.user_data = static_cast<std::uint8_t>((i * 31) % 64); }},
      {"user data raw dictionary", [] { return user_data_raw(1, 8); },
       [](point_values& v, int i) { v.user_data = static_cast<std::uint8_t>(((i * 7) % 11) * 20); }},
      {"Z raw 32", [] { return z_raw(32); }, [](point_values& v, int i) { v.Z = i * 1000003 - 7; }},
      {"Z raw 16", [] { return z_raw(16); }, [](point_values& v, int i) { v.Z = (i * 977) % 60000 - 30000; }},
      {"classification all codes", [] { return classification_list({}, false); },
       [](point_values& v, int i) { v.classification = v.extended_classification = static_cast<std::uint8_t>((i * 11) % 32); }},
      {"classification list unchanged", [] { return classification_list({2, 5}, true); },
       [](point_values& v, int i) {
         // Points with i % 3 == 0 become class 2, those with i % 3 == 1 become 5, and the rest
         // keep their surveyed class, which the unchanged option lets through.
         if (i % 3 != 2) v.classification = v.extended_classification = i % 3 ? 5 : 2;
       }},
      {"classification one with unchanged", [] { return classification_list({6}, true); },
       [](point_values& v, int i) {
         // Only every fourth point gets class 6; all others keep their class through the unchanged
         // option.
         if (i % 4 == 0) v.classification = v.extended_classification = 6;
       }},
      {"withheld", [] { return create_layer(1, 512, 2); }, [](point_values& v, int i) { set_flag(v, 512, i % 5 == 0); }},
      {"synthetic", [] { return create_layer(1, 1024, 2); }, [](point_values& v, int i) { set_flag(v, 1024, i % 2); }},
      {"keypoint", [] { return create_layer(1, 2048, 2); }, [](point_values& v, int i) { set_flag(v, 2048, i % 7 < 3); }},
      {"overlap", [] { return create_layer(1, 4096, 2); }, [](point_values& v, int i) { set_flag(v, 4096, i % 3 == 1); }},
      {"user data range", [] { return user_data_range(10, 60); },
       [](point_values& v, int i) { v.user_data = static_cast<std::uint8_t>(10 + (i * 17) % 51); }},
      {"user data full range", [] { return user_data_range(0, 255); },
       [](point_values& v, int i) { v.user_data = static_cast<std::uint8_t>(i * i); }},
      {"user data single value", [] { return user_data_range(9, 9); }, [](point_values& v, int) { v.user_data = 9; }},
      {"Z compressed", [] { return create_layer(1, 4, 2); }, [](point_values& v, int i) { v.Z += (i * 13) % 40 - 20; }},
      {"difference XY", [] { return create_layer(2, 3, 2); },
       [](point_values& v, int i) { v.X += i % 5 - 2; v.Y -= (i * 3) % 7; }},
      {"difference Z", [] { return create_layer(2, 4, 2); }, [](point_values& v, int i) { v.Z = i * 1000 - 50000; }},
      {"difference XYZ", [] { return create_layer(2, 7, 2); },
       [](point_values& v, int i) { v.X -= 1; v.Y += i; v.Z = -v.Z; }},
      {"delete", [] { return create_layer(16, 0, 2); }, [](point_values& v, int i) { v.deleted = i % 3 == 0 || i % 10 > 6; }},
  };
  // 600 points give each class, return kind and flag pattern many repeats, so every context is
  // used more than once.
  const std::vector<point_values> read = survey(600);
  for (const codec_case& c : cases) {
    // -1 stands for no ignored class; 2 makes the layer skip points whose read class is 2.
    for (int ignored : {-1, 2}) {
      SCOPED_TRACE(std::string(c.name) + (ignored < 0 ? "" : ", ignoring class 2"));
      std::vector<point_values> changed = read;
      for (std::size_t i = 0; i < changed.size(); i++) c.change(changed[i], static_cast<int>(i));
      std::unique_ptr<LASlayer> layer = c.make();
      if (ignored >= 0) layer->add_ignored_classification(static_cast<std::uint32_t>(ignored));
      LASheader header;
      bool encoded = false;
      const Bytes record = write_layer(*layer, header, read, changed, &encoded);
      EXPECT_TRUE(encoded);
      std::vector<point_values> expected = changed;
      // An ignored point keeps its read values even where the change rewrote it; the test uses the
      // read class, not the changed one, to decide.
      for (std::size_t i = 0; i < read.size(); i++) {
        if (ignored >= 0 && read[i].classification == ignored) expected[i] = read[i];
      }
      // A separate header for reading shows that the record carries what the reader needs, not the
      // writer's header.
      LASheader read_header;
      const std::vector<point_values> applied = apply_layer(record, read_header, read);
      ASSERT_EQ(applied.size(), expected.size());
      // ASSERT stops at the first differing point so one bad context does not flood the output.
      for (std::size_t i = 0; i < applied.size(); i++) ASSERT_EQ(applied[i], expected[i]) << "point " << i;
    }
  }
}

// The record's point data: everything after the 44-byte header and what the
// layer stores before its data.
Bytes data_of(const Bytes& record, std::size_t before_data) {
  // before_data differs by kind: 4 for raw user data, 3 for raw Z, 6 for the classification list
  // used here, and 34 for the XY difference.
  return Bytes(record.begin() + static_cast<std::ptrdiff_t>(44 + before_data), record.end());
}

// Points that differ only in user data; all other fields keep their defaults.
std::vector<point_values> with_user_data(std::initializer_list<int> values) {
  std::vector<point_values> points;
  for (int v : values) {
    point_values p;
    p.user_data = static_cast<std::uint8_t>(v);
    points.push_back(p);
  }
  return points;
}

TEST(LayerCodec, DictionaryCodingStoresPositionsAndEscapes) {
  // 5 with 8 bits; index 0 with 1 bit; escape 1 then 7; index 0 with 2 bits;
  // escape 2 with 2 bits then 9: 30 bits, one word.
  const std::vector<point_values> points = with_user_data({5, 5, 7, 5, 9});
  LASheader header;
  auto layer = user_data_raw(1, 8);
  // The raw user data layer stores 4 bytes between the record header and its data.
  const Bytes data = data_of(write_layer(*layer, header, points, points), 4);
  // The 30 bits of the five values fit in a single 32-bit word.
  ASSERT_EQ(data.size(), 4u);
  // The fields pack from the low bit up: 5 in bits 0 to 7, index 0 at bit 8, escape 1 at bit 9 and
  // 7 in bits 10 to 17, index 0 in bits 18 and 19, escape 2 in bits 20 and 21, and 9 in bits 22 to
  // 29.
  const std::uint32_t word = 5u | 0u << 8 | 1u << 9 | 7u << 10 | 0u << 18 | 2u << 20 | 9u << 22;
  EXPECT_EQ(get<std::uint32_t>(data, 0), word);

  // A standalone dictionary fed 5, 5, 7 holds two entries, so indexes 0 and 1 plus escape 2 need
  // two bits, as in the packed word above.
  LayerDictionary dictionary(8);
  LayerBitWriter bits;
  ByteStreamOutArray out;
  for (int v : {5, 5, 7}) dictionary.encode(bits, out, static_cast<std::uint32_t>(v));
  EXPECT_EQ(dictionary.length(), 2u);
  EXPECT_EQ(dictionary.index_width(), 2u);
}

TEST(LayerCodec, RawKindsStoreFixedWidths) {
  LASheader header;
  // Packed 6-bit values: 33 values fill six words and leave 6 bits for a seventh.
  std::vector<point_values> points;
  // 33 points with user data 20 to 52.
  for (int i = 0; i < 33; i++) points.push_back(with_user_data({i + 20})[0]);
  auto packed = user_data_raw(0, 6);
  Bytes data = data_of(write_layer(*packed, header, points, points), 4);
  // 33 values of 6 bits are 198 bits: six full words (192 bits) and 6 bits in a seventh, 28 bytes
  // in all.
  ASSERT_EQ(data.size(), 28u);
  // The first value takes the lowest 6 bits of the first word, and the next follows right above
  // it.
  EXPECT_EQ(get<std::uint32_t>(data, 0) & 63u, 20u);
  EXPECT_EQ((get<std::uint32_t>(data, 0) >> 6) & 63u, 21u);
  // The 33rd value, 52, sits alone in the low bits of the seventh word with the rest zero.
  EXPECT_EQ(get<std::uint32_t>(data, 24), static_cast<std::uint32_t>(52));

  auto bytes = user_data_raw(0, 8);
  // At 8 bits, each value is stored as one plain byte with no packing.
  data = data_of(write_layer(*bytes, header, with_user_data({1, 200, 3}), with_user_data({1, 200, 3})), 4);
  EXPECT_EQ(data, (Bytes{1, 200, 3}));

  std::vector<point_values> z(3);
  z[0].Z = 40000, z[1].Z = -40000, z[2].Z = -5;
  auto clamped = z_raw(16);
  // The raw Z layer stores 3 bytes before its data.
  data = data_of(write_layer(*clamped, header, z, z), 3);
  ASSERT_EQ(data.size(), 6u);
  // 40000 is clamped to 32767 and -40000 to -32768, while -5 fits and is stored as is.
  EXPECT_EQ(get<std::int16_t>(data, 0), 32767);
  EXPECT_EQ(get<std::int16_t>(data, 2), -32768);
  EXPECT_EQ(get<std::int16_t>(data, 4), -5);
}

TEST(LayerCodec, ValuesOutsideTheLayerFailTheWrite) {
  LASheader header;
  std::vector<point_values> points(2);
  points[0].classification = 2;
  points[1].classification = 9;
  bool encoded = true;
  auto strict = classification_list({2, 5}, false);
  // Class 9 is not in {2, 5}, so without the unchanged option the second point is refused.
  write_layer(*strict, header, points, points, &encoded);
  EXPECT_FALSE(encoded);
  auto loose = classification_list({2, 5}, true);
  // With the unchanged option the same class 9 is accepted as left alone.
  write_layer(*loose, header, points, points, &encoded);
  EXPECT_TRUE(encoded);
  auto range = user_data_range(10, 20);
  const auto user = with_user_data({10, 21});
  // 21 lies above the maximum 20, so the write is refused.
  write_layer(*range, header, user, user, &encoded);
  EXPECT_FALSE(encoded);
}

// Codes the expected symbols straight with the coder: the layer must use one
// model per (previous symbol, return kind) context.
TEST(LayerCodec, ClassificationContextsFollowPreviousSymbolAndReturnKind) {
  std::vector<point_values> points;
  // Codes 2 and 5 are symbols 0 and 1 of the list; 9 is not listed and takes symbol 2.
  const int classes[] = {2, 5, 9, 2, 2, 5, 9, 9, 5, 2, 2, 2};
  for (int i = 0; i < 12; i++) {
    point_values v;
    v.classification = static_cast<std::uint8_t>(classes[i]);
    v.number_of_returns = static_cast<std::uint8_t>(1 + i % 2);  // kind 0 single, kind 1 first of two
    points.push_back(v);
  }
  LASheader header;
  auto layer = classification_list({2, 5}, true);
  // The classification list layer stores 6 bytes before its data.
  const Bytes data = data_of(write_layer(*layer, header, points, points), 6);

  ByteStreamOutArray expected_out;
  AcEncoder encoder;
  encoder.init(&expected_out);
  std::vector<AcSymbolModel> models;
  // Twelve models of three symbols are made, but only contexts 0 to 5 are used: three previous
  // symbols times two return kinds.
  for (int i = 0; i < 12; i++) models.emplace_back(3, true);
  // Each model is initialized only when its context first occurs; the layer's output must match
  // this order byte for byte.
  std::vector<bool> fresh(12, false);
  std::uint32_t previous = 0;
  for (int i = 0; i < 12; i++) {
    const std::uint32_t symbol = classes[i] == 2 ? 0 : classes[i] == 5 ? 1 : 2;
    // The first point is coded against previous symbol 0; for i = 3 (kind 1) after class 9 at i =
    // 2 (symbol 2) the context is 2 + 3 = 5.
    const std::uint32_t context = previous + 3 * static_cast<std::uint32_t>(i % 2);
    if (!fresh[context]) {
      models[context].init();
      fresh[context] = true;
    }
    encoder.encode_symbol(models[context], symbol);
    previous = symbol;
  }
  encoder.done();
  // Equal bytes mean the layer used the same contexts in the same order as this direct coding.
  EXPECT_EQ(data, Bytes(expected_out.get_data(), expected_out.get_data() + expected_out.get_size()));
}

TEST(LayerCodec, DifferenceXYCodesEachAxisInItsOwnContext) {
  std::vector<point_values> read(8), changed(8);
  for (int i = 0; i < 8; i++) {
    // Even points are single returns (kind 0); odd points have 3 returns, with return 1 (kind 1)
    // when i % 4 == 1 and return 2 (kind 3) when i % 4 == 3.
    read[static_cast<std::size_t>(i)].number_of_returns = static_cast<std::uint8_t>(i % 2 ? 3 : 1);
    read[static_cast<std::size_t>(i)].return_number = static_cast<std::uint8_t>(i % 4 == 3 ? 2 : 1);
    changed[static_cast<std::size_t>(i)] = read[static_cast<std::size_t>(i)];
    // X runs -4 to 17 and Y runs 100 down to 93.
    changed[static_cast<std::size_t>(i)].X = i * 3 - 4;
    changed[static_cast<std::size_t>(i)].Y = 100 - i;
  }
  LASheader header;
  auto layer = create_layer(2, 3, 2);
  const Bytes record = write_layer(*layer, header, read, changed);
  const Bytes data = data_of(record, 32 + 2);  // max/min x and y, offset_to_data

  ByteStreamOutArray expected_out;
  AcEncoder encoder;
  encoder.init(&expected_out);
  // Eight integer contexts: 0 to 3 for X by return kind and 4 to 7 for Y by return kind.
  IntegerCoder coder(encoder, 32, 8, 8, 0);
  coder.init();
  // Each context predicts from the last value coded in it, starting from 0.
  std::int32_t last[8] = {};
  for (int i = 0; i < 8; i++) {
    LASpoint p;
    fill(p, read[static_cast<std::size_t>(i)]);
    const std::uint32_t k = return_kind(p);
    // X is coded against the last X of the same return kind, then becomes that kind's prediction.
    coder.encode(last[k], changed[static_cast<std::size_t>(i)].X, k);
    last[k] = changed[static_cast<std::size_t>(i)].X;
    coder.encode(last[k + 4], changed[static_cast<std::size_t>(i)].Y, k + 4);
    last[k + 4] = changed[static_cast<std::size_t>(i)].Y;
  }
  encoder.done();
  EXPECT_EQ(data, Bytes(expected_out.get_data(), expected_out.get_data() + expected_out.get_size()));
  // The bounds of the new coordinates are stored in the record's modifications.
  EXPECT_EQ(get<double>(record, 44), header.dequantize_x(17));
  EXPECT_EQ(get<double>(record, 52), header.dequantize_x(-4));
  EXPECT_EQ(get<double>(record, 60), header.dequantize_y(100));
  EXPECT_EQ(get<double>(record, 68), header.dequantize_y(93));
}

// Pins the return kind of each (returns, number) pair: 0 single, 1 first, 2 last, 3 intermediate,
// including the edge rows where 0 of 0 counts as single, 0 of 5 as intermediate and 3 of 1 as
// first.
TEST(LayerCodec, ReturnKindTable) {
  struct kind_case {
    int returns, number, kind;
  };
  const kind_case cases[] = {{1, 1, 0}, {0, 0, 0}, {2, 1, 1}, {2, 2, 2}, {3, 2, 3}, {7, 7, 2}, {5, 0, 3}, {1, 3, 1}};
  for (const kind_case& c : cases) {
    LASpoint p;
    p.number_of_returns = static_cast<std::uint8_t>(c.returns);
    p.return_number = static_cast<std::uint8_t>(c.number);
    EXPECT_EQ(return_kind(p), static_cast<std::uint32_t>(c.kind)) << c.returns << " " << c.number;
  }
}

TEST(LayerCodec, DeleteLayerCountsThePointsThatRemain) {
  std::vector<point_values> read(4), changed;
  read[0].X = 10, read[0].Z = 5;
  // Point 1 is ignored, so it remains and its X of -30 still sets the minimum.
  read[1].X = -30, read[1].classification = 2;  // ignored, kept
  read[2].X = 99;                               // deleted: not counted
  read[3].X = 20, read[3].Z = -7, read[3].number_of_returns = 2, read[3].return_number = 2;
  changed = read;
  changed[2].deleted = 1;
  LASheader header;
  // Point data format 1 is set in the header the delete layer updates.
  header.point_data_format = 1;
  auto layer = create_layer(16, 0, 2);
  layer->add_ignored_classification(2);
  const Bytes record = write_layer(*layer, header, read, changed);
  // Only point 2 is deleted, so three points remain.
  EXPECT_EQ(header.number_of_point_records, 3u);
  // Points 0 and 1 are first returns, and point 3 is the second of two returns.
  EXPECT_EQ(header.number_of_points_by_return[0], 2u);
  EXPECT_EQ(header.number_of_points_by_return[1], 1u);
  // Bounds cover only remaining points: the deleted point's X of 99 is left out, so X spans -30 to
  // 20 and Z spans -7 to 5.
  EXPECT_EQ(header.max_x, header.dequantize_x(20));
  EXPECT_EQ(header.min_x, header.dequantize_x(-30));
  EXPECT_EQ(header.max_z, header.dequantize_z(5));
  EXPECT_EQ(header.min_z, header.dequantize_z(-7));
  // 0x703000: the count, five counts by return, then the three bound pairs.
  EXPECT_EQ(get<std::uint32_t>(record, 44), 3u);
  EXPECT_EQ(get<std::uint32_t>(record, 48), 2u);
  // The bounds start after the count and five counts (44 + 4 + 20 = 68) with max x first, so min x
  // is at 76.
  EXPECT_EQ(get<double>(record, 44 + 24 + 8), header.min_x);
}

TEST(LayerCodec, ReplaceZCompressedStoresBoundsOfAllPoints) {
  std::vector<point_values> read(3), changed;
  read[0].Z = 50;
  // The ignored point keeps its read Z of 900 and not its changed 0, so its read value enters the
  // bounds.
  read[1].Z = 900, read[1].classification = 7;  // ignored: its read Z counts
  read[2].Z = 60;
  changed = read;
  changed[0].Z = -100;
  changed[1].Z = 0;
  changed[2].Z = 300;
  LASheader header;
  header.z_scale_factor = 0.5;
  header.z_offset = 10;
  auto layer = create_layer(1, 4, 2);
  layer->add_ignored_classification(7);
  const Bytes record = write_layer(*layer, header, read, changed);
  // With Z = 0.5 * value + 10, the ignored 900 gives the maximum 460 and the changed -100 gives
  // the minimum -40; 300 gives 160.
  EXPECT_EQ(header.max_z, 460.0);
  EXPECT_EQ(header.min_z, -40.0);
  // The record stores max z then min z right after its header.
  EXPECT_EQ(get<double>(record, 44), 460.0);
  EXPECT_EQ(get<double>(record, 52), -40.0);
}

TEST(LayerCodec, TruncatedDataEndsTheStreamWithoutACrash) {
  const std::vector<point_values> read = survey(200);
  std::vector<point_values> changed = read;
  for (point_values& v : changed) v.Z += 1000;
  for (std::uint32_t compression : {1u, 2u}) {
    SCOPED_TRACE(compression);
    LASheader header;
    std::unique_ptr<LASlayer> layer = compression == 1 ? z_raw(32) : create_layer(1, 4, 2);
    Bytes record = write_layer(*layer, header, read, changed);
    // Cutting the record in half keeps its header but loses part of the point data.
    record.resize(record.size() / 2);
    ByteStreamInArray in(record.data(), static_cast<std::int64_t>(record.size()));
    std::unique_ptr<LASlayer> reader = read_layer(in, &header);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->init_reading(&in));
    LASpoint point;
    bool ended = false;
    // Reading past the data throws an int code, and the loop must end by that throw and not by
    // reading garbage to the end.
    try {
      for (const point_values& v : read) {
        fill(point, v);
        reader->apply_to_point(point);
      }
    } catch (int code) {
      // Only the end-of-data code counts; any other thrown code leaves ended false.
      ended = code == stream_end_of_data;
    }
    EXPECT_TRUE(ended);
  }
}

TEST(LayerCodec, RawColoursAreStoredAsThreeWords) {
  LASheader header;
  auto layer = create_layer(4, 131072, 1);
  layer->header = &header;
  ByteStreamOutArray out;
  ASSERT_TRUE(layer->init_writing(&out));
  LASpoint point;
  point.rgb[0] = 0x1234, point.rgb[1] = 0xFFFF, point.rgb[2] = 7;
  ASSERT_TRUE(layer->encode_point(point, point));
  ASSERT_TRUE(layer->done_writing(&out));
  const Bytes record(out.get_data(), out.get_data() + out.get_size());
  // 44 header bytes, 3 bytes before data, and three 16-bit words for the single point.
  ASSERT_EQ(record.size(), 44u + 3u + 6u);
  // The colour words start at offset 47 in red, green, blue order.
  EXPECT_EQ(get<std::uint16_t>(record, 47), 0x1234);
  EXPECT_EQ(get<std::uint16_t>(record, 49), 0xFFFF);
  EXPECT_EQ(get<std::uint16_t>(record, 51), 7);
  ByteStreamInArray in(record.data(), static_cast<std::int64_t>(record.size()));
  std::unique_ptr<LASlayer> reader = read_layer(in, &header);
  ASSERT_TRUE(reader && reader->init_reading(&in));
  LASpoint applied;
  // The reader point starts with default colours, so these values can only come from the record.
  ASSERT_TRUE(reader->apply_to_point(applied));
  EXPECT_EQ(applied.rgb[0], 0x1234);
  EXPECT_EQ(applied.rgb[1], 0xFFFF);
  EXPECT_EQ(applied.rgb[2], 7);
}

TEST(LayerCodec, AddVlrLayerAddsOrReplacesTheRecord) {
  LASheader header;
  // Starts at 227 and, once the existing record with its 54-byte header and 10 data bytes is
  // added, reaches 291.
  header.offset_to_point_data = 227;
  LASvariableRecord existing;
  std::memcpy(existing.user_id, "other", 5);
  existing.record_id = 1;
  existing.record_length_after_header = 10;
  existing.data.assign(10, 0);
  header.vlrs.push_back(existing);
  header.number_of_variable_length_records = 1;
  header.offset_to_point_data += 54 + 10;
  struct vlr_case {
    const char* user_id;
    std::uint16_t record_id, length;
    std::uint32_t records, offset;
  };
  // The cases run in order against one header, so each starts from the result of the one before.
  const vlr_case cases[] = {
      {"mine", 3, 4, 2, 291 + 54 + 4},   // appended
      {"mine", 3, 9, 2, 291 + 54 + 9},   // replaced: the old 4 bytes go
      {"other", 2, 0, 3, 291 + 54 + 9 + 54},  // another record id is another record
      {"other", 1, 2, 3, 291 + 54 + 9 + 54 - 10 + 2},
  };
  for (const vlr_case& c : cases) {
    SCOPED_TRACE(std::string(c.user_id) + " " + std::to_string(c.record_id));
    LASlayerAddVLR layer;
    layer.header = &header;
    std::memcpy(layer.user_id, c.user_id, std::strlen(c.user_id));
    layer.record_id = c.record_id;
    layer.data.assign(c.length, 0x5A);
    // An empty stream is enough, since this layer changes the header's records when reading begins
    // and reads no point data.
    ByteStreamInArray in;
    ASSERT_TRUE(layer.init_reading(&in));
    EXPECT_EQ(header.number_of_variable_length_records, c.records);
    EXPECT_EQ(header.vlrs.size(), c.records);
    EXPECT_EQ(header.offset_to_point_data, c.offset);
  }
  // The second record is "mine" 3, replaced in place with its last length of 9 and given the
  // default description.
  EXPECT_EQ(header.vlrs[1].record_length_after_header, 9);
  EXPECT_EQ(std::string(header.vlrs[1].description), default_record_description);
  // The first record, "other" 1, was replaced in its own position by the last case's two bytes of
  // 0x5A.
  EXPECT_EQ(header.vlrs[0].data, (std::vector<std::uint8_t>{0x5A, 0x5A}));
}

TEST(LayerCodec, AppendLayerCarriesOnlyThePointsAfterTheFile) {
  LASheader header;
  // The header claims three points, so the layer carries only the points encoded after the third.
  header.number_of_point_records = 3;
  auto layer = create_layer(32, 0, 1);
  layer->header = &header;
  ASSERT_TRUE(layer->init_writing(nullptr));
  LASpoint point;
  point.has_gps_time = true;
  for (int i = 0; i < 5; i++) {
    point.X = 100 + i;
    point.Z = -i;
    point.intensity = static_cast<std::uint16_t>(i * 1000);
    point.classification = static_cast<std::uint8_t>(i);
    point.point_source_ID = static_cast<std::uint16_t>(7 * i);
    // GPS time is 0.5 * i, so the fourth point (i = 3) carries 1.5.
    point.gps_time = 0.5 * i;
    ASSERT_TRUE(layer->encode_point(point, point));
  }
  ByteStreamOutArray out;
  ASSERT_TRUE(layer->done_writing(&out));
  const Bytes record(out.get_data(), out.get_data() + out.get_size());
  // 0x703000 modifications (4 + 20 + 48), offset_to_data, two counts, two records of 28 bytes.
  ASSERT_EQ(record.size(), 44u + 72u + 2u + 16u + 56u);
  const std::size_t data = 44 + 72 + 2;
  // The data starts with the file's point count (3) then the new total (5), each as 64 bits.
  EXPECT_EQ(get<std::int64_t>(record, data), 3);
  EXPECT_EQ(get<std::int64_t>(record, data + 8), 5);
  // The first carried record is point i = 3, so X is 103 and intensity 3000.
  EXPECT_EQ(get<std::int32_t>(record, data + 16), 103);
  EXPECT_EQ(get<std::uint16_t>(record, data + 16 + 12), 3000);
  EXPECT_EQ(record[data + 16 + 15], 3);  // classification byte
  EXPECT_EQ(get<double>(record, data + 16 + 20), 1.5);
  // The second record starts 28 bytes later (16 + 28 = 44), and its point source ID is 7 * 4 = 28.
  EXPECT_EQ(get<std::uint16_t>(record, data + 44 + 18), 28);  // point_source_ID of the fifth point
  // Writing raised the header's count and the record's count to the five points in total.
  EXPECT_EQ(header.number_of_point_records, 5u);
  EXPECT_EQ(get<std::uint32_t>(record, 44), 5u);

  LASheader read_header;
  ByteStreamInArray in(record.data(), static_cast<std::int64_t>(record.size()));
  std::unique_ptr<LASlayer> reader = read_layer(in, &read_header);
  ASSERT_TRUE(reader && reader->init_reading(&in));
  LASpoint applied;
  applied.has_gps_time = true;
  // The first three applications come from the file itself, so the layer leaves X at -1.
  for (int i = 0; i < 3; i++) {
    applied.X = -1;
    ASSERT_TRUE(reader->apply_to_point(applied));
    EXPECT_EQ(applied.X, -1);
  }
  for (int i = 3; i < 5; i++) {
    ASSERT_TRUE(reader->apply_to_point(applied));
    EXPECT_EQ(applied.X, 100 + i);
    EXPECT_EQ(applied.Z, -i);
    EXPECT_EQ(applied.classification, i);
    EXPECT_EQ(applied.gps_time, 0.5 * i);
  }
  // A sixth point lies beyond the carried points and is refused.
  EXPECT_FALSE(reader->apply_to_point(applied));
}

TEST(LayerCodec, ExtendedAttributesKeepASetOverlapFlag) {
  LASheader header;
  auto layer = create_layer(1, 16777216, 2);
  layer->header = &header;
  ASSERT_TRUE(layer->init_writing(nullptr));
  LASpoint point;
  for (int i = 0; i < 40; i++) {
    point.extended_scan_angle = static_cast<std::int16_t>(i * 311 - 6000);
    point.extended_return_number = static_cast<std::uint8_t>(1 + i % 15);
    point.extended_number_of_returns = 15;
    point.extended_classification = static_cast<std::uint8_t>(i * 6);
    point.extended_scanner_channel = static_cast<std::uint8_t>(i % 4);
    // Every third point has the overlap bit (8) set and the others have no flags.
    point.extended_classification_flags = static_cast<std::uint8_t>(i % 3 == 0 ? 8 : 0);
    ASSERT_TRUE(layer->encode_point(point, point));
  }
  ByteStreamOutArray out;
  ASSERT_TRUE(layer->done_writing(&out));
  const Bytes record(out.get_data(), out.get_data() + out.get_size());
  EXPECT_EQ(get<std::uint16_t>(record, 44), 0);  // this kind stores offset_to_data 0
  ByteStreamInArray in(record.data(), static_cast<std::int64_t>(record.size()));
  std::unique_ptr<LASlayer> reader = read_layer(in, &header);
  ASSERT_TRUE(reader && reader->init_reading(&in));
  LASpoint applied;
  for (int i = 0; i < 40; i++) {
    // Each point starts with overlap and withheld set, whatever was encoded for it.
    applied.extended_classification_flags = 8 | 4;  // overlap and withheld already set
    ASSERT_TRUE(reader->apply_to_point(applied));
    EXPECT_EQ(applied.extended_scan_angle, i * 311 - 6000);
    EXPECT_EQ(applied.extended_return_number, 1 + i % 15);
    EXPECT_EQ(applied.extended_number_of_returns, 15);
    EXPECT_EQ(applied.extended_classification, static_cast<std::uint8_t>(i * 6));
    EXPECT_EQ(applied.extended_scanner_channel, i % 4);
    // The flags stay 12 for every point: an overlap bit already set is kept even where 0 was
    // encoded, and the withheld bit is not touched.
    EXPECT_EQ(applied.extended_classification_flags, 12);
  }
}

TEST(LayerCodec, FilterLayerDeletesWhatItsOptionTextDrops) {
  LASheader header;
  auto layer = create_layer(64, 0, 1);
  // The filter is held as option text and applied when the record is read.
  static_cast<LASlayerOptions&>(*layer).options = "-keep_class 2";
  layer->header = &header;
  ByteStreamOutArray out;
  ASSERT_TRUE(layer->init_writing(&out));
  LASpoint point;
  for (int c : {2, 3, 2}) {
    point.classification = static_cast<std::uint8_t>(c);
    ASSERT_TRUE(layer->encode_point(point, point));
  }
  ASSERT_TRUE(layer->done_writing(&out));
  // Writing leaves the count at three, since class 3 is only dropped once the layer is applied.
  EXPECT_EQ(header.number_of_point_records, 3u);
  const Bytes record(out.get_data(), out.get_data() + out.get_size());
  ByteStreamInArray in(record.data(), static_cast<std::int64_t>(record.size()));
  std::unique_ptr<LASlayer> reader = read_layer(in, &header);
  ASSERT_TRUE(reader && reader->init_reading(&in));
  // Class 7 never reached the writer yet is still deleted, so each point is judged by the options
  // when applied, not from stored results.
  for (int c : {2, 3, 7}) {
    point.classification = static_cast<std::uint8_t>(c);
    point.deleted_flag = 0;
    ASSERT_TRUE(reader->apply_to_point(point));
    // deleted_flag is reset before each call, so the layer sets it and never clears it.
    EXPECT_EQ(point.deleted_flag, c == 2 ? 0u : 1u) << c;
  }
}

TEST(LayerCodec, TransformLayerChangesOnlyTheSelectedPoints) {
  struct transform_case {
    const char* options;
    std::int32_t z_class_2, z_class_3;
  };
  // Without a filter both classes move from 100 to 1100; with -filtered_transform only the class
  // kept by the filter moves.
  const transform_case cases[] = {
      {"-translate_z 10", 1100, 1100},
      {"-keep_class 2 -filtered_transform -translate_z 10", 1100, 100},
  };
  for (const transform_case& c : cases) {
    SCOPED_TRACE(c.options);
    LASheader header;
    auto layer = create_layer(128, 0, 1);
    static_cast<LASlayerOptions&>(*layer).options = c.options;
    layer->header = &header;
    ByteStreamOutArray out;
    ASSERT_TRUE(layer->init_writing(&out));
    // No points are written: the transform lives entirely in the option text.
    ASSERT_TRUE(layer->done_writing(&out));
    const Bytes record(out.get_data(), out.get_data() + out.get_size());
    ByteStreamInArray in(record.data(), static_cast<std::int64_t>(record.size()));
    std::unique_ptr<LASlayer> reader = read_layer(in, &header);
    ASSERT_TRUE(reader && reader->init_reading(&in));
    LASpoint point;
    // The point gets the header as quantizer so a translation in coordinates can be applied to the
    // stored integer Z.
    point.quantizer = &header;
    for (int cls : {2, 3}) {
      point.classification = static_cast<std::uint8_t>(cls);
      point.Z = 100;
      ASSERT_TRUE(reader->apply_to_point(point));
      EXPECT_EQ(point.Z, cls == 2 ? c.z_class_2 : c.z_class_3) << cls;
    }
  }
}

TEST(LayerCodec, CompressedColoursInEachByteMode) {
  struct colour_mode {
    std::uint8_t both, lower;
  };
  // The modes are both bytes (1, 0), upper byte only (0, 0) and lower byte only (0, 1).
  for (const colour_mode& mode : {colour_mode{1, 0}, colour_mode{0, 0}, colour_mode{0, 1}}) {
    SCOPED_TRACE(std::to_string(mode.both) + " " + std::to_string(mode.lower));
    std::vector<std::array<std::uint16_t, 3>> colours;
    for (int i = 0; i < 300; i++) {
      const auto grey = static_cast<std::uint16_t>((i / 4) * 517);
      if (i % 5 == 0) {
        // Every fifth point is grey with three equal channels.
        colours.push_back({grey, grey, grey});  // all equal
      } else if (i % 7 == 0) {
        // The branch is only reached for i of 7 or more (i = 0 goes to the grey branch), so an
        // earlier colour always exists to repeat.
        colours.push_back(colours.back());  // unchanged
      } else {
        colours.push_back({static_cast<std::uint16_t>(i * 2311), static_cast<std::uint16_t>(65535 - i * 97),
                           static_cast<std::uint16_t>(i * i * 13)});
      }
    }
    auto layer = std::make_unique<LASlayerAddRGBCompressed>();
    layer->type = 4, layer->fields = 131072, layer->compression = 2;
    layer->uses_both_bytes = mode.both;
    layer->uses_lower_byte = mode.lower;
    LASheader header;
    layer->header = &header;
    ASSERT_TRUE(layer->init_writing(nullptr));
    LASpoint point;
    for (const auto& c : colours) {
      // Copies the three 16-bit channels, six bytes, into the point's colour.
      std::memcpy(point.rgb, c.data(), 6);
      ASSERT_TRUE(layer->encode_point(point, point));
    }
    ByteStreamOutArray out;
    ASSERT_TRUE(layer->done_writing(&out));
    const Bytes record(out.get_data(), out.get_data() + out.get_size());
    // The two mode bytes sit at offsets 46 and 47 of the record.
    EXPECT_EQ(record[46], mode.both);
    EXPECT_EQ(record[47], mode.lower);
    ByteStreamInArray in(record.data(), static_cast<std::int64_t>(record.size()));
    std::unique_ptr<LASlayer> reader = read_layer(in, &header);
    ASSERT_TRUE(reader && reader->init_reading(&in));
    LASpoint applied;
    // Preparing the point marks it as having colours and as 6 bytes long.
    EXPECT_TRUE(reader->prepare_point(&header, &applied));
    EXPECT_TRUE(applied.has_rgb);
    EXPECT_EQ(applied.point_size, 6);
    for (std::size_t i = 0; i < colours.size(); i++) {
      ASSERT_TRUE(reader->apply_to_point(applied));
      for (int ch = 0; ch < 3; ch++) {
        const std::uint16_t c = colours[i][static_cast<std::size_t>(ch)];
        // A channel keeps all 16 bits in both-bytes mode, only its low 8 bits in lower-byte mode,
        // and only its high 8 bits otherwise.
        const std::uint16_t want = mode.both ? c : mode.lower ? (c & 255) : (c & 0xFF00);
        ASSERT_EQ(applied.rgb[ch], want) << "point " << i << " channel " << ch;
      }
    }
  }
}

TEST(LayerCodec, ReadingNeedsAStream) {
  LASlayerHeader layer;
  testing::internal::CaptureStderr();
  // Reading without a stream is refused with false, and the message below is written to standard
  // error.
  EXPECT_FALSE(layer.init_reading(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: pointer to ByteStreamIn is zero\n");
}

}  // namespace
}  // namespace tinrise
