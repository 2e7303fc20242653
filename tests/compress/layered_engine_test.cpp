// Layered chunks of the LAS 1.4 items through the point engines, against
// layers coded by hand from the coder's parts in the format's order and
// choices; the version-3 and version-4 context rules; selective decoding; and
// hostile bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <vector>

#include "compress/ac_encoder.h"
#include "compress/integer_coder.h"
#include "compress/las_item_codec_point10_v2.h"
#include "compress/las_item_codec_point14_v3.h"
#include "compress/las_point_reader.h"
#include "compress/las_point_writer.h"
#include "las/core/bytestream_array.h"
#include "las/core/las_item_raw.h"
#include "las/core/las_point.h"
#include "las/core/pakmor.h"
#include "support/las_bytes.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;
using test::put;

// A LAS 1.4 point type's items in layered chunks, as the writer requests them.
Pakmor layered_config(int point_type, int extra_bytes, std::uint32_t chunk_size = 50000, std::uint16_t version = 3) {
  // Base record sizes of point types 6 to 10, indexed by point_type - 6; the extra bytes are added
  // on, so type 8 with 3 extra bytes asks for 38 + 3 = 41 bytes of items.
  const int base[] = {30, 36, 38, 59, 67};
  std::vector<LASitem> items;
  // EXPECT rather than ASSERT, since a function returning a value cannot use ASSERT; a failure is
  // reported and the config is still returned.
  EXPECT_TRUE(las_items_for_point_type(point_type, base[point_type - 6] + extra_bytes, items));
  Pakmor config;
  EXPECT_TRUE(config.setup(static_cast<std::uint16_t>(items.size()), items.data(), Pakmor::COMPRESSOR_LAYERED_CHUNKED));
  EXPECT_TRUE(config.set_chunk_size(chunk_size));
  EXPECT_TRUE(config.request_version(2));
  // This loop runs after request_version, so whatever versions that call leaves, every item ends
  // with `version`: 3 or 4 picks the context rules the engines follow.
  for (LASitem& item : config.items) item.version = version;
  return config;
}

// A record as stored: the 30-byte core, then the other items' bytes.
struct Record {
  // The 30-byte point14_record as stored, the first item of every layered record.
  point14_record core;
  // The bytes of items 1 onward, back to back in item order; to_point slices it by each item's
  // size, so it must hold at least their total.
  Bytes rest;
};

// A single-return point: the low nibble of returns is the return number and the high nibble the
// count (1 | 1 << 4 is return 1 of 1), and gps_time holds the bit pattern of the double 5.0.
point14_record base_core() {
  point14_record c{};
  c.X = 1000;
  c.Y = 2000;
  c.Z = 300;
  c.intensity = 50;
  c.returns = 1 | 1 << 4;
  c.classification = 2;
  c.user_data = 7;
  c.scan_angle = 100;
  c.point_source_ID = 9;
  c.gps_time = std::bit_cast<std::int64_t>(5.0);
  return c;
}

// Copies the struct's first 30 bytes, so this relies on point14_record keeping the stored field
// order with no padding before byte 30.
Bytes core_bytes(const point14_record& core) {
  Bytes b(30);
  std::memcpy(b.data(), &core, 30);
  return b;
}

void to_point(const Record& record, LASpoint& point) {
  // Item 0 goes through point14_record_to_item because the core's stored form and the engine's
  // item form differ; every later item is copied raw.
  point14_record_to_item(reinterpret_cast<const std::uint8_t*>(&record.core), point.item_pointers[0]);
  const std::uint8_t* rest = record.rest.data();
  for (std::size_t i = 1; i < point.items.size(); i++) {
    std::memcpy(point.item_pointers[i], rest, point.items[i].size);
    rest += point.items[i].size;
  }
}

// Inverse of to_point, giving the same layout as to_bytes(Record) so decoded points compare
// directly with the records written.
Bytes to_bytes(const LASpoint& point) {
  Bytes b(30);
  point14_item_to_record(point.item_pointers[0], b.data());
  for (std::size_t i = 1; i < point.items.size(); i++) {
    b.insert(b.end(), point.item_pointers[i], point.item_pointers[i] + point.items[i].size);
  }
  return b;
}

Bytes to_bytes(const Record& record) {
  const Bytes core = core_bytes(record.core);
  Bytes b(core.size() + record.rest.size());
  std::copy(core.begin(), core.end(), b.begin());
  std::copy(record.rest.begin(), record.rest.end(), b.begin() + static_cast<std::ptrdiff_t>(core.size()));
  return b;
}

// One writer over an in-memory stream; done() closes the last chunk, and the bytes are taken only
// after it returns.
Bytes encode(const Pakmor& config, const std::vector<Record>& records) {
  LASpoint point;
  EXPECT_TRUE(point.init(nullptr, config.items));
  LASpointWriter writer;
  EXPECT_TRUE(writer.setup(config.num_items(), config.items.data(), &config)) << writer.last_error();
  ByteStreamOutArray out;
  EXPECT_TRUE(writer.init(&out));
  for (const Record& record : records) {
    to_point(record, point);
    EXPECT_TRUE(writer.write(point.item_pointers.data()));
  }
  EXPECT_TRUE(writer.done());
  return Bytes(out.get_data(), out.get_data() + out.get_size());
}

// Decodes `count` records with the given selection; stops at the first failure.
std::vector<Bytes> decode(const Pakmor& config, const Bytes& data, std::size_t count,
                          std::uint32_t selective = 0xFFFFFFFF, std::string* error = nullptr) {
  // Each successful read appends one record, so the result's length tells how far decoding got
  // before a failure.
  std::vector<Bytes> records;
  LASpoint point;
  EXPECT_TRUE(point.init(nullptr, config.items));
  // The selection bitmask goes to the reader's constructor; all bits set decodes every layer, and
  // 0 leaves only layer 0.
  LASpointReader reader(selective);
  EXPECT_TRUE(reader.setup(config.num_items(), config.items.data(), &config)) << reader.last_error();
  ByteStreamInArray in(data.data(), static_cast<std::int64_t>(data.size()));
  EXPECT_TRUE(reader.init(&in));
  for (std::size_t i = 0; i < count; i++) {
    if (!reader.read(point.item_pointers.data())) {
      // last_error can be null after a failed read, and an empty message then stands for it.
      if (error) *error = reader.last_error() ? reader.last_error() : "";
      return records;
    }
    records.push_back(to_bytes(point));
  }
  // check_end runs only once all `count` records are read; a stream holding more or broken data
  // then sets the error.
  if (!reader.check_end() && error) *error = reader.last_error();
  return records;
}

// The first chunk of a layered stream: its raw first point, point count, the
// byte count of every layer of every item and the layers' bytes.
struct Chunk {
  Bytes first;
  std::uint32_t count = 0;
  // One byte count per layer, in the order the layers follow in the stream.
  std::vector<std::uint32_t> sizes;
  std::vector<Bytes> layers;
};

// Walks 8 bytes ahead of the chunk, the raw first point, a 32-bit point count, layer_count 32-bit
// sizes, then the layers back to back; with record_size 30 and 9 layers the sizes start at 8 + 30
// + 4 = 42 and the first layer at 42 + 36 = 78.
Chunk first_chunk(const Bytes& data, std::size_t record_size, std::size_t layer_count) {
  Chunk chunk;
  std::size_t at = 8;
  chunk.first.assign(data.begin() + 8, data.begin() + 8 + static_cast<std::ptrdiff_t>(record_size));
  at += record_size;
  chunk.count = get<std::uint32_t>(data, at);
  at += 4;
  // layer_count must match what the chunk holds, or layer bytes are misread as sizes.
  for (std::size_t i = 0; i < layer_count; i++, at += 4) chunk.sizes.push_back(get<std::uint32_t>(data, at));
  for (std::uint32_t size : chunk.sizes) {
    chunk.layers.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                              data.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return chunk;
}

// A layer coded by hand; an empty layer stands for one the chunk leaves out.
Bytes by_hand(const std::function<void(AcEncoder&)>& code) {
  // A fresh encoder per layer, as each layer is coded on its own; an omitted layer is expected as
  // an empty Bytes, which check_layers compares against a stored size of 0.
  ByteStreamOutArray out;
  AcEncoder encoder;
  encoder.init(&out);
  code(encoder);
  encoder.done();
  return Bytes(out.get_data(), out.get_data() + out.get_size());
}

// Models start from init(), the state each chunk's coding starts from.
AcSymbolModel fresh(std::uint32_t symbols) {
  AcSymbolModel model = AcEncoder::create_symbol_model(symbols);
  model.init();
  return model;
}

// Context for an integer coder from a previous k: k below cap is rounded down to even, otherwise
// cap, and one is added for single-return pulses. With cap 20, k = 5 and n = 1 gives 1 + 4 = 5; k
// = 25 and n = 10 gives 0 + 20 = 20.
std::uint32_t k_context(std::uint32_t k, std::uint32_t cap, std::uint32_t n) {
  return (n == 1) + (k < cap ? k & ~1u : cap);
}

void check_layers(const Chunk& chunk, const std::vector<Bytes>& expected) {
  // ASSERT stops on a layer count mismatch, since the loop indexes both vectors.
  ASSERT_EQ(chunk.layers.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); i++) {
    // Sizes are checked apart from bytes so a failure shows whether the stored count or the
    // content diverged.
    EXPECT_EQ(chunk.sizes[i], expected[i].size()) << "layer " << i;
    EXPECT_TRUE(chunk.layers[i] == expected[i]) << "layer " << i;
  }
}

// X and Y through layer 0, Z through layer 1, one context, for points whose
// returns, time and channel all stay those of the first point: one changed-
// values model, median slot 0 (time unchanged) and the given height level.
struct CoordinateLayers {
  Bytes xy, z;
};

CoordinateLayers code_coordinates(const std::vector<Record>& records, std::uint32_t level) {
  CoordinateLayers layers;
  // Each point's X and Y k averaged, read by the Z layer; the xy lambda must therefore run before
  // the z lambda.
  std::vector<std::uint32_t> ks;
  // Number of returns from the high nibble of the first record; every record is taken to share it.
  const std::uint32_t n = records[0].core.returns >> 4;
  layers.xy = by_hand([&](AcEncoder& e) {
    AcSymbolModel changed = fresh(128);
    IntegerCoder dX(e, 32, 2), dY(e, 32, 22);
    dX.init();
    dY.init();
    Median5 mx, my;
    for (std::size_t i = 1; i < records.size(); i++) {
      // Symbol 0: nothing but coordinates changed since the last point.
      e.encode_symbol(changed, 0);
      const std::int32_t dx = records[i].core.X - records[i - 1].core.X;
      // The prediction is the median of earlier differences, and add comes after encode so a point
      // never predicts from its own difference. With moving_xy(4), X goes 1000, 1017, 1034, 1030,
      // giving differences 17, 17 and -4.
      dX.encode(mx.get(), dx, n == 1);
      mx.add(dx);
      const std::int32_t dy = records[i].core.Y - records[i - 1].core.Y;
      // Y's context comes from the k left by coding X, so X must be coded first.
      dY.encode(my.get(), dy, k_context(dX.k, 20, n));
      my.add(dy);
      ks.push_back((dX.k + dY.k) / 2);
    }
  });
  layers.z = by_hand([&](AcEncoder& e) {
    IntegerCoder Z(e, 32, 20);
    Z.init();
    // All eight Z levels start at the first point's Z; only `level` is read and updated.
    std::int32_t last_Z[8];
    for (std::int32_t& z : last_Z) z = records[0].core.Z;
    for (std::size_t i = 1; i < records.size(); i++) {
      // ks[i - 1] belongs to point i, as ks starts with point 1.
      Z.encode(last_Z[level], records[i].core.Z, k_context(ks[i - 1], 18, n));
      last_Z[level] = records[i].core.Z;
    }
  });
  return layers;
}

std::vector<Record> moving_xy(std::size_t count, const Bytes& rest = {}) {
  // X grows by 10 per point plus 0, 7 or 14, and Y falls by 3; all other core fields stay those of
  // base_core.
  std::vector<Record> records;
  for (std::size_t i = 0; i < count; i++) {
    Record r{base_core(), rest};
    r.core.X += static_cast<std::int32_t>(10 * i + (i % 3) * 7);
    r.core.Y -= static_cast<std::int32_t>(3 * i);
    records.push_back(r);
  }
  return records;
}

std::vector<Bytes> all_bytes(const std::vector<Record>& records) {
  std::vector<Bytes> bytes;
  for (const Record& r : records) bytes.push_back(to_bytes(r));
  return bytes;
}

TEST(LayeredEngines, OnlyXAndYChangingWritesEmptyAttributeLayers) {
  const Pakmor config = layered_config(6, 0);
  const std::vector<Record> records = moving_xy(4);
  const Bytes data = encode(config, records);
  // Type 6 gives 9 layers: 0 and 1 for coordinates, 2 to 8 for the other core fields, the time
  // being layer 8.
  const Chunk chunk = first_chunk(data, 30, 9);
  // The chunk's first point is stored raw, not coded, so it matches the record's 30 core bytes
  // exactly.
  EXPECT_TRUE(chunk.first == core_bytes(records[0].core));
  EXPECT_EQ(chunk.count, 4u);
  // Single returns use slot 0 and level 0; the last point (return 1 of 1, time
  // unchanged) picks changed-values model 3.
  const CoordinateLayers coded = code_coordinates(records, 0);
  // Nothing but coordinates changes, so layers 2 to 8 are left out.
  check_layers(chunk, {coded.xy, coded.z, {}, {}, {}, {}, {}, {}, {}});
  EXPECT_TRUE(decode(config, data, 4) == all_bytes(records));
}

TEST(LayeredEngines, ReturnTablesCornerCases) {
  const Pakmor config = layered_config(6, 0);
  // Four equal points apart from returns and, on the last, time, so only the coordinate, Z and
  // time layers hold data.
  std::vector<Record> records(4, Record{base_core(), {}});
  records[0].core.returns = 1 | 10 << 4;
  records[1].core.returns = 9 | 10 << 4;   // kind 3, time unchanged: coded as 9 - 1 - 2
  records[2].core.returns = 10 | 10 << 4;  // kind 1: one more
  records[3].core.returns = 3 | 10 << 4;   // kind 3 with a new time: coded as itself
  // Adds 1000 to the raw bit pattern of the double, which is the difference the time layer codes.
  records[3].core.gps_time = std::bit_cast<std::int64_t>(5.0) + 1000;
  const Bytes data = encode(config, records);
  const Chunk chunk = first_chunk(data, 30, 9);
  std::vector<std::uint32_t> ks;
  const Bytes xy = by_hand([&](AcEncoder& e) {
    // One changed-values model per pattern of the previous point; only 0, 1 and 2 get used.
    AcSymbolModel changed[8] = {fresh(128), fresh(128), fresh(128), fresh(128),
                                fresh(128), fresh(128), fresh(128), fresh(128)};
    AcSymbolModel same_time = fresh(13), return_10 = fresh(16);
    IntegerCoder dX(e, 32, 2), dY(e, 32, 22);
    dX.init();
    dY.init();
    // Median pairs per slot, the slot being twice the return map entry plus one when the time
    // changed.
    Median5 mx[12], my[12];
    auto coordinates = [&](std::uint32_t median) {
      // Every coordinate is equal, so each difference is 0, coded with context 0 since the pulse
      // has 10 returns.
      dX.encode(mx[median].get(), 0, 0);
      mx[median].add(0);
      dY.encode(my[median].get(), 0, k_context(dX.k, 20, 10));
      my[median].add(0);
      ks.push_back((dX.k + dY.k) / 2);
    };
    // Last return 1 of 10: pattern 1.
    e.encode_symbol(changed[1], 3);
    e.encode_symbol(same_time, 9 - 1 - 2);
    coordinates(2 * point14_return_map[10][9]);  // slot 4
    // Last return 9 of 10: pattern 0.
    e.encode_symbol(changed[0], 1);
    coordinates(2 * point14_return_map[10][10]);  // slot 5
    // Last return 10 of 10: pattern 2.
    e.encode_symbol(changed[2], 16 | 3);
    e.encode_symbol(return_10, 3);
    coordinates(2 * point14_return_map[10][3] + 1);  // slot 4, time changed
  });
  const Bytes z = by_hand([&](AcEncoder& e) {
    IntegerCoder Z(e, 32, 20);
    Z.init();
    // Z never changes, so each point predicts 300 and codes 300, in the context of the k from its
    // own X and Y.
    for (std::uint32_t k : ks) Z.encode(300, 300, k_context(k, 18, 10));
  });
  const Bytes time = by_hand([&](AcEncoder& e) {
    // Only point 3 changes time, so this layer holds one zero-difference symbol and the raw
    // difference 1000 predicted from 0.
    AcSymbolModel zero_diff = fresh(5);
    IntegerCoder gps(e, 32, 9);
    gps.init();
    e.encode_symbol(zero_diff, 0);
    gps.encode(0, 1000, 0);
  });
  // Time is layer 8; the attribute layers between carry no changes.
  check_layers(chunk, {xy, z, {}, {}, {}, {}, {}, {}, time});
  EXPECT_TRUE(decode(config, data, 4) == all_bytes(records));

  // Returns beyond 7 map to the legacy fields: 9 of 10 is 6 of 7, 10 of 10 is 7 of 7.
  LASpoint point;
  ASSERT_TRUE(point.init(nullptr, config.items));
  LASpointReader reader;
  ASSERT_TRUE(reader.setup(config.num_items(), config.items.data(), &config));
  ByteStreamInArray in(data.data(), static_cast<std::int64_t>(data.size()));
  ASSERT_TRUE(reader.init(&in));
  // Each pair is the legacy return number and count expected for the four points in order.
  const int legacy[4][2] = {{1, 7}, {6, 7}, {7, 7}, {3, 7}};
  for (const auto& expected : legacy) {
    ASSERT_TRUE(reader.read(point.item_pointers.data()));
    EXPECT_EQ(point.return_number, expected[0]);
    EXPECT_EQ(point.number_of_returns, expected[1]);
  }
}

TEST(LayeredEngines, ChannelSwitchesStartNewChannelsFromTheLastPointAndReturnToTheirOwn) {
  const Pakmor config = layered_config(6, 0);
  std::vector<Record> records(4, Record{base_core(), {}});
  // Point 1 is new to channel 1, so its X difference is 1100 - 1000 = 100 from point 0; point 2
  // returns to channel 0 and differs 1010 - 1000 = 10 from its own point 0; point 3 differs 1110 -
  // 1100 = 10 from channel 1's point 1.
  const std::int32_t xs[4] = {1000, 1100, 1010, 1110};
  for (int i = 0; i < 4; i++) {
    records[i].core.X = xs[i];
    records[i].core.flags = static_cast<std::uint8_t>((i & 1) << 4);  // channels 0, 1, 0, 1
  }
  const Bytes data = encode(config, records);
  const Chunk chunk = first_chunk(data, 30, 9);
  // Each channel keeps its own changed-values and channel models, X and Y coders and medians.
  struct Context {
    explicit Context(AcEncoder& e) : dX(e, 32, 2), dY(e, 32, 22) {
      dX.init();
      dY.init();
    }
    AcSymbolModel changed = fresh(128);  // every last point is return 1 of 1, time unchanged
    AcSymbolModel channel = fresh(3);
    IntegerCoder dX, dY;
    Median5 mx, my;
  };
  std::vector<std::uint32_t> ks;
  const Bytes xy = by_hand([&](AcEncoder& e) {
    // c1's medians are still empty when point 1 enters channel 1; its difference is taken from
    // point 0.
    Context c0(e), c1(e);
    auto coordinates = [&](Context& c, std::int32_t dx) {
      c.dX.encode(c.mx.get(), dx, 1);
      c.mx.add(dx);
      c.dY.encode(c.my.get(), 0, k_context(c.dX.k, 20, 1));
      c.my.add(0);
      ks.push_back((c.dX.k + c.dY.k) / 2);
    };
    // The changed symbol is coded in the context of the previous point's channel: c0 before points
    // 1 and 3, c1 before point 2.
    e.encode_symbol(c0.changed, 64);  // to channel 1, new: predicted from point 0
    e.encode_symbol(c0.channel, 0);
    coordinates(c1, 100);
    e.encode_symbol(c1.changed, 64);  // back to channel 0: predicted from its own point 0
    e.encode_symbol(c1.channel, 2);
    coordinates(c0, 10);
    e.encode_symbol(c0.changed, 64);  // to channel 1 again: from its point 1
    e.encode_symbol(c0.channel, 0);
    coordinates(c1, 10);
  });
  const Bytes z = by_hand([&](AcEncoder& e) {
    // Z coders are per channel too, each Z coded on the point's own channel with that point's k
    // from ks.
    IntegerCoder z0(e, 32, 20), z1(e, 32, 20);
    z0.init();
    z1.init();
    z1.encode(300, 300, k_context(ks[0], 18, 1));
    z0.encode(300, 300, k_context(ks[1], 18, 1));
    z1.encode(300, 300, k_context(ks[2], 18, 1));
  });
  check_layers(chunk, {xy, z, {}, {}, {}, {}, {}, {}, {}});
  EXPECT_TRUE(decode(config, data, 4) == all_bytes(records));
}

TEST(LayeredEngines, AttributeLayersCarryEveryPointOnceOneChanges) {
  const Pakmor config = layered_config(6, 0);
  std::vector<Record> records = moving_xy(3);
  // Classes go 2, 2, 6 and user data 7, 200, 7.
  records[2].core.classification = 6;
  records[1].core.user_data = 200;
  const Bytes data = encode(config, records);
  const Chunk chunk = first_chunk(data, 30, 9);
  const CoordinateLayers coded = code_coordinates(records, 0);
  // Return 1 of 1 is the first and the last return: class model ((2 & 31) << 1) + 1.
  const Bytes classification = by_hand([](AcEncoder& e) {
    // Points 1 and 2 both follow class 2, so both use this model; because point 2 changes class,
    // the layer carries point 1 as well.
    AcSymbolModel after_2 = fresh(256);
    e.encode_symbol(after_2, 2);
    e.encode_symbol(after_2, 6);
  });
  // User data models go by the last value / 4.
  const Bytes user_data = by_hand([](AcEncoder& e) {
    // The model is picked by the previous value / 4: 200 follows 7 (model 1), then 7 follows 200
    // (model 50).
    AcSymbolModel after_7 = fresh(256), after_200 = fresh(256);
    e.encode_symbol(after_7, 200);
    e.encode_symbol(after_200, 7);
  });
  // Classification is layer 2 and user data layer 6.
  check_layers(chunk, {coded.xy, coded.z, classification, {}, {}, {}, user_data, {}, {}});
  EXPECT_TRUE(decode(config, data, 3) == all_bytes(records));
}

// Red, green, blue and optionally NIR as 16-bit fields at offsets 0, 2, 4 and 6.
Bytes rgb(std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t nir = 0, bool with_nir = false) {
  Bytes bytes(with_nir ? 8 : 6);
  put(bytes, 0, r);
  put(bytes, 2, g);
  put(bytes, 4, b);
  if (with_nir) put(bytes, 6, nir);
  return bytes;
}

TEST(LayeredEngines, ColourLayers) {
  struct Case {
    const char* what;
    int point_type;
    std::vector<Bytes> colours;
    std::vector<Bytes> expected;  // the colour item's layers
  };
  // Both later points code the same symbol in one model, as neither changes colour.
  const Bytes non_grey_symbols = by_hand([](AcEncoder& e) {
    AcSymbolModel used = fresh(128);
    e.encode_symbol(used, 64);  // nothing changed, but green and blue are not red
    e.encode_symbol(used, 64);
  });
  const Bytes nir_changes = by_hand([](AcEncoder& e) {
    // NIR goes 0x4321, 0x4331, 0x4421: symbol 1 marks only the low byte changed, coded as 0x31 -
    // 0x21 = 0x10; symbol 3 marks both, the low byte as 0x21 - 0x31 wrapped to 0xF0 and the high
    // byte as 0x44 - 0x43 = 1.
    AcSymbolModel used = fresh(4), low = fresh(256), high = fresh(256);
    e.encode_symbol(used, 1);
    e.encode_symbol(low, 0x10);
    e.encode_symbol(used, 3);
    e.encode_symbol(low, 0x100 - 0x10);
    e.encode_symbol(high, 1);
  });
  const Case cases[] = {
      {"one grey colour", 7, {rgb(0x1234, 0x1234, 0x1234), rgb(0x1234, 0x1234, 0x1234), rgb(0x1234, 0x1234, 0x1234)},
       {{}}},
      {"one colour, not grey", 7, {rgb(0x1234, 0x5678, 0x9ABC), rgb(0x1234, 0x5678, 0x9ABC), rgb(0x1234, 0x5678, 0x9ABC)},
       {non_grey_symbols}},
      {"an unchanging NIR", 8,
       {rgb(9, 9, 9, 0x4321, true), rgb(9, 9, 9, 0x4321, true), rgb(9, 9, 9, 0x4321, true)},
       {{}, {}}},
      {"a NIR changing in its low, then both bytes", 8,
       {rgb(9, 9, 9, 0x4321, true), rgb(9, 9, 9, 0x4331, true), rgb(9, 9, 9, 0x4421, true)},
       {{}, nir_changes}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Pakmor config = layered_config(c.point_type, 0);
    std::vector<Record> records = moving_xy(3);
    for (std::size_t i = 0; i < 3; i++) records[i].rest = c.colours[i];
    const Bytes data = encode(config, records);
    // The record is 30 plus 6 or 8 colour bytes, and colour layers follow the nine core layers, so
    // index 9 is RGB and 10 NIR.
    const Chunk chunk = first_chunk(data, 30 + c.colours[0].size(), 9 + c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); i++) {
      EXPECT_EQ(chunk.sizes[9 + i], c.expected[i].size()) << "layer " << i;
      EXPECT_TRUE(chunk.layers[9 + i] == c.expected[i]) << "layer " << i;
    }
    EXPECT_TRUE(decode(config, data, 3) == all_bytes(records));
  }
}

TEST(LayeredEngines, TwentyExtraBytesAreTwentyLayers) {
  const Pakmor config = layered_config(6, 20);
  // Every extra byte starts at 0x55 and only bytes 0 and 17 change, so the other 18 layers are
  // empty.
  std::vector<Record> records = moving_xy(3, Bytes(20, 0x55));
  for (std::size_t i = 0; i < 3; i++) {
    // Byte 0 goes 250, 253, 0, each step coded as 3 since 0 - 253 is 3 mod 256; byte 17 goes 100,
    // 98, 96, each step -2, coded as 254.
    records[i].rest[0] = static_cast<std::uint8_t>(250 + 3 * i);  // wraps past 255
    records[i].rest[17] = static_cast<std::uint8_t>(100 - 2 * i);
  }
  const Bytes data = encode(config, records);
  // Records of 30 + 20 = 50 bytes, with the nine core layers and one layer per extra byte.
  const Chunk chunk = first_chunk(data, 50, 9 + 20);
  std::vector<Bytes> expected(20);
  expected[0] = by_hand([](AcEncoder& e) {
    AcSymbolModel diff = fresh(256);
    e.encode_symbol(diff, 3);
    e.encode_symbol(diff, 3);
  });
  expected[17] = by_hand([](AcEncoder& e) {
    AcSymbolModel diff = fresh(256);
    e.encode_symbol(diff, 254);
    e.encode_symbol(diff, 254);
  });
  for (std::size_t i = 0; i < 20; i++) {
    EXPECT_EQ(chunk.sizes[9 + i], expected[i].size()) << "byte " << i;
    EXPECT_TRUE(chunk.layers[9 + i] == expected[i]) << "byte " << i;
  }
  EXPECT_TRUE(decode(config, data, 3) == all_bytes(records));
  // Without byte 0 (selection bit 16) it keeps the chunk's first value; byte
  // 17 lies beyond the selectable bytes and is always decoded.
  const std::vector<Bytes> partial = decode(config, data, 3, ~(1u << 16));
  ASSERT_EQ(partial.size(), 3u);
  for (std::size_t i = 0; i < 3; i++) {
    // 250 is byte 0 of the chunk's raw first point.
    EXPECT_EQ(partial[i][30 + 0], 250) << i;
    EXPECT_EQ(partial[i][30 + 17], records[i].rest[17]) << i;
  }
}

TEST(LayeredEngines, AnUnchangingWavePacketIsAnEmptyLayer) {
  // Point type 9 has 59-byte records and a tenth layer for the wave packet.
  const Pakmor config = layered_config(9, 0);
  Bytes packet(29);
  for (int i = 0; i < 29; i++) packet[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::vector<Record> records = moving_xy(3, packet);
  const Bytes data = encode(config, records);
  const Chunk chunk = first_chunk(data, 59, 10);
  // An unchanged packet codes nothing, so the stored size is zero.
  EXPECT_EQ(chunk.sizes[9], 0u);
  EXPECT_TRUE(decode(config, data, 3) == all_bytes(records));
}

// Points on two channels in runs, with colours that move differently per channel.
std::vector<Record> two_channel_colours() {
  std::vector<Record> records;
  for (int i = 0; i < 200; i++) {
    Record r{base_core(), {}};
    // Channel 1 takes every third run of five points: 10 to 14, 25 to 29 and so on.
    const int channel = (i / 5) % 3 == 2 ? 1 : 0;
    r.core.X += i * 13;
    r.core.flags = static_cast<std::uint8_t>(channel << 4);
    // Red moves 3 a point on channel 0 and 17 on channel 1 from far-apart bases; green is red +
    // 500 and blue red / 2.
    const std::uint16_t red = static_cast<std::uint16_t>(channel ? 40000 + 17 * i : 1000 + 3 * i);
    r.rest = rgb(red, static_cast<std::uint16_t>(red + 500), static_cast<std::uint16_t>(red / 2));
    records.push_back(r);
  }
  return records;
}

TEST(LayeredEngines, VersionThreeAndFourReadChannelsByTheirOwnContextRules) {
  const std::vector<Record> records = two_channel_colours();
  const Pakmor v3 = layered_config(7, 0, 50000, 3);
  const Pakmor v4 = layered_config(7, 0, 50000, 4);
  const Bytes written_v3 = encode(v3, records);
  const Bytes written_v4 = encode(v4, records);
  EXPECT_TRUE(decode(v3, written_v3, records.size()) == all_bytes(records));
  EXPECT_TRUE(decode(v4, written_v4, records.size()) == all_bytes(records));
  // The same records under the two rules give different bytes.
  EXPECT_FALSE(written_v3 == written_v4);
  // Read by the other rule the coordinates stay right, the colours go wrong.
  std::string error;
  // decode stops at the first failed read, so misread may be shorter than records.
  const std::vector<Bytes> misread = decode(v4, written_v3, records.size(), 0xFFFFFFFF, &error);
  std::size_t wrong_colours = 0, wrong_cores = 0;
  for (std::size_t i = 0; i < misread.size(); i++) {
    const Bytes expected = to_bytes(records[i]);
    wrong_cores += !std::equal(expected.begin(), expected.begin() + 30, misread[i].begin());
    wrong_colours += !std::equal(expected.begin() + 30, expected.end(), misread[i].begin() + 30);
  }
  EXPECT_EQ(wrong_cores, 0u);
  // Records never read count alongside wrong colours, so more than ten points must go wrong by
  // either path.
  EXPECT_GT(wrong_colours + (records.size() - misread.size()), 10u);
}

TEST(LayeredEngines, LayerZeroAloneGivesCoordinatesAndReturnsAndTheFirstPointsAttributes) {
  // Type 8 with 3 extra bytes: 41-byte records in chunks of 300, so points 0, 300, 600 and 900
  // start chunks.
  const Pakmor config = layered_config(8, 3, 300);
  std::vector<Record> records;
  std::uint32_t state = 5;
  // A linear congruential generator seeded with 5, so every run makes the same points; each draw
  // is 15 bits reduced below `range`.
  auto random = [&](std::uint32_t range) {
    state = state * 214013u + 2531011u;
    return ((state >> 16) & 0x7FFF) % range;
  };
  for (int i = 0; i < 1000; i++) {
    Record r{base_core(), Bytes(11)};
    r.core.X = static_cast<std::int32_t>(random(100000));
    r.core.Y = static_cast<std::int32_t>(random(100000));
    r.core.Z = static_cast<std::int32_t>(random(5000));
    const std::uint32_t n = 1 + random(15);
    // 1 to 15 returns and a return number among them.
    r.core.returns = static_cast<std::uint8_t>((1 + random(n)) | n << 4);
    // The channel in bits 4 and 5, other flag bits in the low nibble.
    r.core.flags = static_cast<std::uint8_t>(random(4) << 4 | random(16));
    r.core.intensity = static_cast<std::uint16_t>(random(65536));
    r.core.classification = static_cast<std::uint8_t>(random(256));
    r.core.user_data = static_cast<std::uint8_t>(random(256));
    r.core.scan_angle = static_cast<std::int16_t>(random(20000));
    r.core.point_source_ID = static_cast<std::uint16_t>(random(3));
    // Integer division advances the time every third point.
    r.core.gps_time = std::bit_cast<std::int64_t>(1000.0 + i / 3);
    for (std::uint8_t& b : r.rest) b = static_cast<std::uint8_t>(random(256));
    records.push_back(r);
  }
  const Bytes data = encode(config, records);
  const std::vector<Bytes> full = decode(config, data, records.size());
  ASSERT_TRUE(full == all_bytes(records));
  // Selection 0 decodes layer 0 only.
  const std::vector<Bytes> xy_only = decode(config, data, records.size(), 0);
  ASSERT_EQ(xy_only.size(), records.size());
  for (std::size_t i = 0; i < records.size(); i++) {
    // The first point of i's chunk, such as full[300] for i = 305.
    const Bytes& first = full[i - i % 300];
    Bytes expected = first;
    // Bytes 0 to 7 are X and Y; Z at bytes 8 to 11 keeps the chunk's first value.
    std::memcpy(expected.data(), full[i].data(), 8);  // X, Y
    expected[14] = full[i][14];                          // returns
    // Only the channel bits 0x30 of byte 15 come from layer 0; the low flag bits stay the first
    // point's.
    expected[15] = static_cast<std::uint8_t>((first[15] & ~0x30) | (full[i][15] & 0x30));  // channel
    ASSERT_TRUE(xy_only[i] == expected) << i;
  }
}

TEST(LayeredEngines, SeekingEntersTheTargetsChunkFromItsFirstPoint) {
  std::vector<Record> records = two_channel_colours();
  for (std::size_t i = 0; i < records.size(); i++) {
    // 6 colour bytes, then 5 extra bytes set to i * b so each point's extras differ.
    records[i].rest.resize(6 + 5);
    for (std::size_t b = 6; b < 11; b++) records[i].rest[b] = static_cast<std::uint8_t>(i * b);
  }
  // Fixed chunks of 37 points, and variable chunks found through their counts.
  for (std::uint32_t chunk_size : {37u, 0u}) {
    SCOPED_TRACE(chunk_size);
    const Pakmor config = layered_config(7, 5, chunk_size);
    LASpoint point;
    ASSERT_TRUE(point.init(nullptr, config.items));
    LASpointWriter writer;
    ASSERT_TRUE(writer.setup(config.num_items(), config.items.data(), &config));
    ByteStreamOutArray out;
    ASSERT_TRUE(writer.init(&out));
    for (std::size_t i = 0; i < records.size(); i++) {
      to_point(records[i], point);
      ASSERT_TRUE(writer.write(point.item_pointers.data()));
      // With chunk size 0 a chunk ends after points 20, 70, 120 and 170, giving chunks of 21, 50,
      // 50, 50 and 29 points.
      if (chunk_size == 0 && i % 50 == 20) {
        ASSERT_TRUE(writer.chunk());
      }
    }
    ASSERT_TRUE(writer.done());
    LASpointReader reader;
    ASSERT_TRUE(reader.setup(config.num_items(), config.items.data(), &config));
    ByteStreamInArray in(out.get_data(), out.get_size());
    ASSERT_TRUE(reader.init(&in));
    std::uint64_t next = 0;
    // Targets go forward within and across chunks and backward; 0 and 199 are the first and last
    // points.
    for (std::uint64_t target : {150u, 151u, 3u, 60u, 59u, 199u, 0u, 100u, 74u}) {
      // The first argument is the index the reader would otherwise read next.
      ASSERT_TRUE(reader.seek(next, target)) << target;
      ASSERT_TRUE(reader.read(point.item_pointers.data())) << target;
      EXPECT_TRUE(to_bytes(point) == to_bytes(records[target])) << target;
      next = target + 1;
    }
  }
}

TEST(LayeredEngines, HostileBytesNeverCrash) {
  // Type 10 with 20 extra bytes: 67 + 20 = 87-byte records and 32 layers (9 core, RGB, NIR, wave
  // packet, 20 extra bytes), in chunks of 150.
  const Pakmor config = layered_config(10, 20, 150);
  std::vector<Record> records = two_channel_colours();
  for (std::size_t i = 0; i < records.size(); i++) {
    Bytes rest(8 + 29 + 20);
    // Colour, wave packet and extra bytes set to i * (b + 1), so they change every point.
    for (std::size_t b = 0; b < rest.size(); b++) rest[b] = static_cast<std::uint8_t>(i * (b + 1));
    records[i].rest = rest;
    records[i].core.intensity = static_cast<std::uint16_t>(i * 7);
    // Shifts the time's bit pattern every second point, so the time layer carries data.
    records[i].core.gps_time += static_cast<std::int64_t>(i / 2) << 20;
  }
  const Bytes intact = encode(config, records);
  // The intact stream must decode first, so any later failure comes from the damage alone.
  ASSERT_TRUE(decode(config, intact, records.size()) == all_bytes(records));
  std::uint32_t state = 11;
  auto random = [&] {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 300; round++) {
    Bytes data = intact;
    if (round % 3 == 0) {
      // Truncates to random() / 0x8000 of the length: from empty up to one byte short, since
      // random() stays below 0x8000.
      data.resize(random() * data.size() / 0x8000);
    } else if (round % 3 == 1) {
      // One to five bytes, each set to a random value at a random index below the size.
      for (int flips = 1 + round % 5; flips > 0; flips--) data[random() * data.size() / 0x8000] = random() & 0xFF;
    } else {
      // The first chunk's point count or one of its 32 layer sizes set to anything.
      const std::size_t count_at = 8 + 30 + 8 + 29 + 20;
      // The count sits after the 8 leading bytes and the 87-byte first point, at 95; random() % 33
      // picks it or one of the 32 sizes after it, and two 15-bit draws combine to reach 32 bits.
      put<std::uint32_t>(data, count_at + 4 * (random() % 33), (random() << 17) ^ random());
    }
    LASpoint point;
    ASSERT_TRUE(point.init(nullptr, config.items));
    // Full decoding and layer-0-only decoding both face the same damaged bytes.
    for (std::uint32_t selective : {0xFFFFFFFFu, 0u}) {
      LASpointReader reader(selective);
      ASSERT_TRUE(reader.setup(config.num_items(), config.items.data(), &config));
      ByteStreamInArray in(data.data(), static_cast<std::int64_t>(data.size()));
      ASSERT_TRUE(reader.init(&in));
      // Return values are ignored: the reads only have to finish, including the 10 past the last
      // point.
      reader.seek(0, random() % records.size());
      for (std::size_t i = 0; i < records.size() + 10; i++) reader.read(point.item_pointers.data());
      reader.check_end();
    }
  }
}

}  // namespace
}  // namespace tinrise
