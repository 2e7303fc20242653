// Raw item readers and writers: the LAS 1.4 core record conversion and the
// choice of reader or writer per item.
#include "las/core/las_item_raw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstddef>

#include "las/core/las_point.h"

namespace tinrise {

static_assert(offsetof(LASpoint, X) == 0, "an item pointer to X must also point at the point");
static_assert(offsetof(LASpoint, intensity) == 12, "X, Y, Z and intensity are the first 14 bytes of both cores");

static_assert(offsetof(LASpoint, extended_scan_angle) == 20 && offsetof(LASpoint, extended_classification) == 23 &&
                  offsetof(LASpoint, deleted_flag) == 28 && offsetof(LASpoint, gps_time) == 32,
              "the LAS 1.4 fields lie where the conversion writes them: the bit fields in bytes 22 and 24");

namespace {

// The legacy return bits (return number 0-2, number of returns 3-5) of every
// LAS 1.4 return byte. The legacy fields hold at most 7 returns; the last
// return of a longer pulse stays the last one, the others before it become the 6th.
struct legacy_returns_table {
  std::uint8_t bits[256];
  constexpr legacy_returns_table() : bits() {
    for (unsigned byte = 0; byte < 256; byte++) {
      unsigned r = byte & 15;
      unsigned n = byte >> 4;
      if (n > 7) {
        r = r <= 6 ? r : (r >= n ? 7 : 6);
        n = 7;
      }
      bits[byte] = static_cast<std::uint8_t>((r & 7) | n << 3);
    }
  }
};
constexpr legacy_returns_table legacy_returns;

}  // namespace

void point14_record_to_legacy(const std::uint8_t* buffer, std::uint8_t* legacy) {
  std::memcpy(legacy, buffer, 14);
  const unsigned flags = buffer[15];
  // Return bits, then scan direction (bit 6) and edge (bit 7), which sit in
  // the record's flags byte at the same places.
  legacy[14] = static_cast<std::uint8_t>(legacy_returns.bits[buffer[14]] | (flags & 0xC0));
  // Class, then synthetic, keypoint and withheld (bits 0-2 of the flags).
  const unsigned classification = buffer[16] < 32 ? buffer[16] : 0;
  legacy[15] = static_cast<std::uint8_t>(classification | (flags & 7) << 5);

  std::int16_t scan_angle;
  std::memcpy(&scan_angle, buffer + 18, 2);
  const float degrees = static_cast<float>(scan_angle) * 0.006f;
  // Half away from zero; the sign of the half keeps this free of a branch.
  const int rank = static_cast<int>(degrees + std::copysign(0.5f, degrees));
  legacy[16] = static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(rank, -128, 127)));

  legacy[17] = buffer[17];
  std::memcpy(legacy + 18, buffer + 20, 2);
}

void point14_record_to_item(const std::uint8_t* buffer, std::uint8_t* item) {
  point14_record_to_legacy(buffer, item);
  const unsigned flags = buffer[15];
  std::memcpy(item + 20, buffer + 18, 2);  // extended scan angle
  // extended_form (bits 0-1, kept), scanner channel (2-3), classification flags (4-7).
  item[22] = static_cast<std::uint8_t>((item[22] & 3u) | ((flags >> 4) & 3u) << 2 | (flags & 15u) << 4);
  item[23] = buffer[16];
  item[24] = buffer[14];  // return number in the low, number of returns in the high nibble, as stored
  std::memcpy(item + 32, buffer + 22, 8);
}

void point14_item_to_record(const std::uint8_t* item, std::uint8_t* buffer) {
  const LASpoint& point = *reinterpret_cast<const LASpoint*>(item);
  std::memcpy(buffer, &point.X, 14);

  unsigned flags = (point.scan_direction_flag << 6) | (point.edge_of_flight_line << 7) | point.synthetic_flag |
                   (point.keypoint_flag << 1) | (point.withheld_flag << 2);
  unsigned classification = point.classification;
  std::int16_t scan_angle;
  if (point.extended_form) {
    flags |= ((point.extended_classification_flags >> 3) & 1) << 3;  // overlap
    flags |= (point.extended_scanner_channel & 3u) << 4;
    if (point.extended_classification > 31) classification = point.extended_classification;
    buffer[14] = static_cast<std::uint8_t>(point.extended_return_number | (point.extended_number_of_returns << 4));
    scan_angle = point.extended_scan_angle;
  } else {
    buffer[14] = static_cast<std::uint8_t>(point.return_number | (point.number_of_returns << 4));
    const float units = static_cast<float>(point.scan_angle_rank) * 166.66667f;
    scan_angle = static_cast<std::int16_t>(units >= 0.0f ? units + 0.5f : units - 0.5f);
  }
  buffer[15] = static_cast<std::uint8_t>(flags);
  buffer[16] = static_cast<std::uint8_t>(classification);
  buffer[17] = point.user_data;
  std::memcpy(buffer + 18, &scan_angle, 2);
  std::memcpy(buffer + 20, &point.point_source_ID, 2);
  std::memcpy(buffer + 22, &point.gps_time, 8);
}

void LASitemRawReaderPOINT14::read(std::uint8_t* item, std::uint32_t&) {
  instream->get_bytes(buffer, 30);
  point14_record_to_item(buffer, item);
}

bool LASitemRawWriterPOINT14::write(const std::uint8_t* item, std::uint32_t&) {
  point14_item_to_record(item, buffer);
  return outstream->put_bytes(buffer, 30);
}

namespace {

// The size a raw copy of the item must have, 0 for any size (extra bytes),
// -1 for an item without a raw layout.
int raw_item_size(LASitem::Type type) {
  switch (type) {
    case LASitem::BYTE:
    case LASitem::BYTE14: return 0;
    case LASitem::POINT10: return 20;
    case LASitem::GPSTIME11: return 8;
    case LASitem::RGB12:
    case LASitem::RGB14: return 6;
    case LASitem::RGBNIR14: return 8;
    case LASitem::WAVEPACKET13:
    case LASitem::WAVEPACKET14: return 29;
    case LASitem::POINT14: return 30;
  }
  return -1;
}

// A list whose fixed item has another size would move a different number of
// bytes than the record holds; such items get no raw reader or writer.
bool has_raw_layout(const LASitem& item) {
  const int size = raw_item_size(item.type);
  return size > 0 ? item.size == size : size == 0 && item.size >= 1;
}

}  // namespace

std::unique_ptr<LASitemRawReader> create_raw_item_reader(const LASitem& item) {
  if (!has_raw_layout(item)) return nullptr;
  switch (item.type) {
    case LASitem::POINT10: return std::make_unique<LASitemRawReaderCopy<20>>();
    case LASitem::POINT14: return std::make_unique<LASitemRawReaderPOINT14>();
    case LASitem::GPSTIME11:
    case LASitem::RGBNIR14: return std::make_unique<LASitemRawReaderCopy<8>>();
    case LASitem::RGB12:
    case LASitem::RGB14: return std::make_unique<LASitemRawReaderCopy<6>>();
    case LASitem::WAVEPACKET13:
    case LASitem::WAVEPACKET14: return std::make_unique<LASitemRawReaderCopy<29>>();
    default: return std::make_unique<LASitemRawReaderBYTE>(item.size);
  }
}

std::unique_ptr<LASitemRawWriter> create_raw_item_writer(const LASitem& item) {
  if (!has_raw_layout(item)) return nullptr;
  switch (item.type) {
    case LASitem::POINT10: return std::make_unique<LASitemRawWriterCopy<20>>();
    case LASitem::POINT14: return std::make_unique<LASitemRawWriterPOINT14>();
    case LASitem::GPSTIME11:
    case LASitem::RGBNIR14: return std::make_unique<LASitemRawWriterCopy<8>>();
    case LASitem::RGB12:
    case LASitem::RGB14: return std::make_unique<LASitemRawWriterCopy<6>>();
    case LASitem::WAVEPACKET13:
    case LASitem::WAVEPACKET14: return std::make_unique<LASitemRawWriterCopy<29>>();
    default: return std::make_unique<LASitemRawWriterBYTE>(item.size);
  }
}

}  // namespace tinrise
