// The item codec sets against the codecs called one by one: a chunk of every
// point type's records coded point by point through the codecs' own calls,
// through the set from a point's items and through the set from stored
// records gives the same bytes, and decoding them any of those ways gives
// the records back; the point reader's stored records are those of its points.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compress/ac_decoder.h"
#include "compress/ac_encoder.h"
#include "compress/las_item_codec.h"
#include "compress/las_item_codec_factory.h"
#include "compress/las_item_codec_set.h"
#include "compress/las_point_reader.h"
#include "compress/las_point_writer.h"
#include "compress/raw_record_layout.h"
#include "las/core/bytestream_array.h"
#include "las/core/las_item_raw.h"
#include "las/core/las_point.h"
#include "las/core/pakmor.h"
#include "support/las_bytes.h"
#include "support/survey_records.h"

namespace tinrise {
namespace {

using test::Bytes;

// How a chunk's points after its first go through the codecs.
enum class Way { one_by_one, set_from_points, set_from_records };
const Way ways[] = {Way::one_by_one, Way::set_from_points, Way::set_from_records};
const char* name_of(Way way) {
  return way == Way::one_by_one ? "one by one" : way == Way::set_from_points ? "set from points" : "set from records";
}

struct List {
  int point_type;
  std::uint32_t record_size;
  std::uint16_t version;  // of the codecs
};

// Every family the sets fuse (POINT10 with GPS time, colour and extra bytes;
// POINT14 with colour or NIR and extra bytes), and lists they leave to the
// codecs in turn: version-1 codecs and wave packets.
const List lists[] = {
    {0, 20, 2}, {1, 28, 2}, {2, 26, 2}, {3, 34, 2}, {1, 31, 2}, {3, 40, 2}, {0, 22, 2},
    {6, 30, 3}, {7, 36, 3}, {8, 38, 3}, {6, 33, 3}, {8, 45, 3}, {7, 36, 4},
    {1, 28, 1}, {3, 34, 1}, {4, 57, 2}, {5, 63, 2}, {9, 59, 3}, {10, 67, 3},
};

std::vector<LASitem> items_of(const List& list) {
  std::vector<LASitem> items;
  EXPECT_TRUE(las_items_for_point_type(list.point_type, static_cast<int>(list.record_size), items));
  Pakmor config;
  EXPECT_TRUE(config.setup(static_cast<std::uint16_t>(items.size()), items.data(),
                           list.point_type >= 6 ? Pakmor::COMPRESSOR_LAYERED_CHUNKED
                                                : Pakmor::COMPRESSOR_POINTWISE_CHUNKED));
  // The layered items always get version 3; version 4 differs in how the
  // channel passes from item to item, and is set here by hand.
  EXPECT_TRUE(config.request_version(list.point_type >= 6 ? 2 : list.version));
  if (list.point_type >= 6) {
    for (LASitem& item : config.items) item.version = list.version;
  }
  return config.items;
}

// Survey-like records whose GPS times mostly advance in steps (runs of equal
// times, multiples, jumps out and back), so that the time codecs take more
// than their full-time paths.
Bytes records_of(const List& list, std::uint32_t count) {
  Bytes records = test::make_records(list.point_type, list.record_size, count);
  if (list.point_type == 0 || list.point_type == 2) return records;
  const std::size_t at = list.point_type >= 6 ? 22 : 20;
  double time = 300000.0;
  for (std::uint32_t i = 0; i < count; i++) {
    if (i % 11 == 0) continue;  // the random bytes of make_records
    time += i % 7 == 0 ? 0.0 : (i % 5 == 0 ? 3.0e-5 : 1.0e-5);
    const double stored = i % 97 == 50 ? time + 1.0e7 : time;
    std::memcpy(records.data() + std::size_t{i} * list.record_size + at, &stored, 8);
  }
  return records;
}

// One chunk as the engines code it: the first record raw, then the others,
// then the end of the coder (pointwise) or the layers (layered).
Bytes encode_chunk(const std::vector<LASitem>& items, bool layered, const Bytes& records, std::uint32_t count,
                   Way way) {
  ByteStreamOutArray out;
  AcEncoder encoder;
  std::vector<std::unique_ptr<LASitemEncoder>> encoders;
  for (const LASitem& item : items) encoders.push_back(create_item_encoder(item, encoder, layered));
  LASpoint point;
  EXPECT_TRUE(point.init(nullptr, items));
  raw_record_layout layout;
  layout.build(static_cast<std::uint16_t>(items.size()), items.data());
  const std::uint32_t size = static_cast<std::uint32_t>(records.size() / count);
  std::uint8_t* const* item = point.item_pointers.data();

  layout.read(records.data(), item);
  std::uint32_t context = 0;
  for (std::size_t i = 0; i < items.size(); i++) {
    auto raw = create_raw_item_writer(items[i]);
    raw->init(&out);
    raw->write(item[i], context);
  }
  for (std::size_t i = 0; i < items.size(); i++) encoders[i]->init(item[i], context);
  encoder.init(&out);
  auto set = create_item_encoder_set(encoder, encoders, items);
  if (way == Way::set_from_records) set->write_records(records.data() + size, count - 1);
  for (std::uint32_t p = 1; p < count && way != Way::set_from_records; p++) {
    layout.read(records.data() + std::size_t{p} * size, item);
    if (way == Way::set_from_points) {
      set->write(item);
      continue;
    }
    context = 0;
    for (std::size_t i = 0; i < items.size(); i++) encoders[i]->write(item[i], context);
  }
  if (layered) {
    out.write_le32(&count);
    for (auto& e : encoders) e->write_layer_sizes();
    for (auto& e : encoders) e->write_layers();
  } else {
    encoder.done();
  }
  return Bytes(out.get_data(), out.get_data() + out.get_size());
}

// The records of such a chunk, decoded `way`.
Bytes decode_chunk(const std::vector<LASitem>& items, bool layered, const Bytes& chunk, std::uint32_t count,
                   std::uint32_t size, Way way) {
  ByteStreamInArray in(chunk.data(), static_cast<std::int64_t>(chunk.size()));
  AcDecoder decoder;
  std::vector<std::unique_ptr<LASitemDecoder>> decoders;
  for (const LASitem& item : items) decoders.push_back(create_item_decoder(item, decoder, layered));
  LASpoint point;
  EXPECT_TRUE(point.init(nullptr, items));
  raw_record_layout layout;
  layout.build(static_cast<std::uint16_t>(items.size()), items.data());
  std::uint8_t* const* item = point.item_pointers.data();
  Bytes records(std::size_t{count} * size);

  std::uint32_t context = 0;
  for (std::size_t i = 0; i < items.size(); i++) {
    auto raw = create_raw_item_reader(items[i]);
    raw->init(&in);
    raw->read(item[i], context);
  }
  if (layered) {
    decoder.init(&in, false);
    std::uint32_t points;
    in.read_le32(&points);
    for (auto& d : decoders) d->read_layer_sizes();
    for (std::size_t i = 0; i < items.size(); i++) decoders[i]->init(item[i], context);
  } else {
    for (std::size_t i = 0; i < items.size(); i++) decoders[i]->init(item[i], context);
    decoder.init(&in);
  }
  layout.write(item, records.data());
  auto set = create_item_decoder_set(decoder, decoders, items);
  if (way == Way::set_from_records) set->read_records(records.data() + size, count - 1);
  for (std::uint32_t p = 1; p < count && way != Way::set_from_records; p++) {
    if (way == Way::set_from_points) {
      set->read(item);
    } else {
      context = 0;
      for (std::size_t i = 0; i < items.size(); i++) decoders[i]->read(item[i], context);
    }
    layout.write(item, records.data() + std::size_t{p} * size);
  }
  decoder.done();
  EXPECT_EQ(in.tell(), static_cast<std::int64_t>(chunk.size())) << "the chunk decodes exactly to its end";
  return records;
}

TEST(ItemCodecSets, EveryWayCodesAChunkToTheSameBytesAndBack) {
  const std::uint32_t count = 2500;
  for (const List& list : lists) {
    SCOPED_TRACE(::testing::Message() << "point type " << list.point_type << " of " << list.record_size
                                      << " bytes, codec version " << list.version);
    const std::vector<LASitem> items = items_of(list);
    const bool layered = list.point_type >= 6;
    const Bytes records = records_of(list, count);
    const Bytes chunk = encode_chunk(items, layered, records, count, Way::one_by_one);
    ASSERT_GT(chunk.size(), list.record_size);
    for (Way way : ways) {
      SCOPED_TRACE(name_of(way));
      EXPECT_TRUE(encode_chunk(items, layered, records, count, way) == chunk);
      EXPECT_TRUE(decode_chunk(items, layered, chunk, count, list.record_size, way) == records);
    }
  }
}

// A chunk cut short ends every way with the stream's end-of-data signal,
// which the engines turn into their message.
TEST(ItemCodecSets, ACutChunkRaisesTheStreamsSignal) {
  const std::uint32_t count = 400;
  for (const List& list : {lists[1], lists[3], lists[4], lists[13]}) {
    SCOPED_TRACE(::testing::Message() << "point type " << list.point_type << ", codec version " << list.version);
    const std::vector<LASitem> items = items_of(list);
    Bytes chunk = encode_chunk(items, false, records_of(list, count), count, Way::one_by_one);
    chunk.resize(list.record_size + 40);
    for (Way way : ways) {
      SCOPED_TRACE(name_of(way));
      int signal = 0;
      try {
        decode_chunk(items, false, chunk, count, list.record_size, way);
      } catch (int raised) {
        signal = raised;
      }
      EXPECT_EQ(signal, stream_end_of_data);
    }
  }
}

// Reading stored records (as the LAS reader passes records on) gives the
// records of the points read, across chunk borders and after a seek.
TEST(ItemCodecSets, ReaderRecordsAreThoseOfItsPoints) {
  for (const List& list : {lists[1], lists[4], lists[7], lists[11], lists[15]}) {
    SCOPED_TRACE(::testing::Message() << "point type " << list.point_type << " of " << list.record_size);
    std::vector<LASitem> items;
    ASSERT_TRUE(las_items_for_point_type(list.point_type, static_cast<int>(list.record_size), items));
    Pakmor config;
    ASSERT_TRUE(config.setup(static_cast<std::uint16_t>(items.size()), items.data(),
                             list.point_type >= 6 ? Pakmor::COMPRESSOR_LAYERED_CHUNKED
                                                  : Pakmor::COMPRESSOR_POINTWISE_CHUNKED));
    ASSERT_TRUE(config.set_chunk_size(333));
    ASSERT_TRUE(config.request_version(2));
    const std::uint32_t count = 1000;
    const Bytes records = records_of(list, count);

    LASpoint point;
    ASSERT_TRUE(point.init(nullptr, config.items));
    raw_record_layout layout;
    layout.build(config.num_items(), config.items.data());
    ByteStreamOutArray out;
    LASpointWriter writer;
    ASSERT_TRUE(writer.setup(config.num_items(), config.items.data(), &config));
    ASSERT_TRUE(writer.init(&out));
    for (std::uint32_t i = 0; i < count; i++) {
      layout.read(records.data() + std::size_t{i} * list.record_size, point.item_pointers.data());
      ASSERT_TRUE(writer.write(point.item_pointers.data()));
    }
    ASSERT_TRUE(writer.done());

    LASpointReader reader;
    ASSERT_TRUE(reader.setup(config.num_items(), config.items.data(), &config));
    ByteStreamInArray in(out.get_data(), out.get_size());
    ASSERT_TRUE(reader.init(&in));
    Bytes record(list.record_size);
    bool sought = false;
    for (std::uint32_t i = 0; i < count; i++) {
      // Alternately as stored records and as points, so that either follows the other.
      if (i % 3 == 1) {
        ASSERT_TRUE(reader.read(point.item_pointers.data())) << i;
        layout.write(point.item_pointers.data(), record.data());
      } else {
        ASSERT_TRUE(reader.read_record_bytes(record.data(), point.item_pointers.data())) << i;
      }
      ASSERT_EQ(std::memcmp(record.data(), records.data() + std::size_t{i} * list.record_size, list.record_size), 0)
          << "record " << i;
      if (i == 700 && !sought) {
        ASSERT_TRUE(reader.seek(701, 400));
        sought = true;
        i = 399;
      }
    }
    EXPECT_TRUE(reader.check_end());
  }
}

}  // namespace
}  // namespace tinrise
