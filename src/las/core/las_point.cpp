/*
 * Holds one decoded point and the layout that tells a decoder where each item of a record lands.
 * init turns a point type, or an explicit item list, into item_pointers: one destination per item,
 * either inside this object (the core from X, gps_time, rgb, wave_packet) or in an owned
 * extra-bytes buffer, with point_size their total. reset returns to an empty layout with default
 * field values. The copy assignment moves only the parts the source has, and derives the extended
 * fields from a legacy core when only the target is extended. attribute_bytes finds one described
 * extra attribute in the buffer.
 */
#include "las/core/las_point.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tinrise {

LASpoint::LASpoint() { reset_fields(); }

LASpoint::~LASpoint() = default;

// Zeroes every field declared before gps_time in one pass, so the result depends on that member
// order; the return counters are then set to 1, so a point with no return data reads as return 1
// of 1.
void LASpoint::reset_fields() {
  // The fields before gps_time (LASpoint is not standard-layout, so the
  // distance is taken from the members rather than with offsetof).
  std::memset(static_cast<void*>(this), 0,
              static_cast<std::size_t>(reinterpret_cast<const char*>(&gps_time) - reinterpret_cast<const char*>(this)));
  return_number = 1;
  number_of_returns = 1;
  extended_return_number = 1;
  extended_number_of_returns = 1;
  gps_time = 0.0;
  std::memset(rgb, 0, sizeof(rgb));
  std::memset(wave_packet, 0, sizeof(wave_packet));
  coordinates[0] = coordinates[1] = coordinates[2] = 0.0;
}

// Unlike reset_fields, this also drops the item layout and the extra-bytes buffer, so afterwards
// the point describes no record (point_size 0, no items) until init runs.
void LASpoint::reset() {
  reset_fields();
  extra_bytes_storage.reset();
  extra_bytes = nullptr;
  item_pointers.clear();
  items.clear();
  has_gps_time = has_rgb = has_nir = has_wave_packet = false;
  extra_byte_count = 0;
  point_size = 0;
  num_items = 0;
}

bool LASpoint::init(const LAScoordinateQuantizer* point_quantizer, int point_type, int record_size,
                    const LASextraAttributeSet* point_attribute_set) {
  // On an unknown type, or a record size the type cannot have, the point is left empty and false
  // is returned; the message names both numbers.
  std::vector<LASitem> type_items;
  if (!las_items_for_point_type(point_type, record_size, type_items)) {
    reset();
    std::fprintf(stderr, "ERROR: unknown point type %d with point size %d\n", point_type, record_size);
    return false;
  }
  return init(point_quantizer, type_items, point_attribute_set);
}

namespace {

// Items of one place in the point fill the same fields.
int item_place(LASitem::Type type) {
  // Maps each item type to the group of fields it fills. Both cores share 0, the colour items
  // share 2 and the wave packet items share 3, so RGB12 and RGBNIR14 in one list compare equal;
  // any other type gets its own number above 4.
  switch (type) {
    case LASitem::POINT10:
    case LASitem::POINT14: return 0;
    case LASitem::GPSTIME11: return 1;
    case LASitem::RGB12:
    case LASitem::RGB14:
    case LASitem::RGBNIR14: return 2;
    case LASitem::WAVEPACKET13:
    case LASitem::WAVEPACKET14: return 3;
    case LASitem::BYTE:
    case LASitem::BYTE14: return 4;
    default: return 5 + static_cast<int>(type);
  }
}

}  // namespace

bool LASpoint::init(const LAScoordinateQuantizer* point_quantizer, const std::vector<LASitem>& item_list,
                    const LASextraAttributeSet* point_attribute_set) {
  // init starts from an empty point, so a failed init leaves no half-built layout and a repeated
  // init frees the previous extra bytes.
  reset();
  items = item_list;
  num_items = static_cast<std::uint16_t>(items.size());
  item_pointers.assign(items.size(), nullptr);
  for (std::size_t i = 0; i < items.size(); i++) {
    // Each item has its own place in the point: a list that names a place
    // twice (a damaged compressor record) would have two items write it, and
    // a second extra-bytes item would free the first's bytes.
    for (std::size_t k = 0; k < i; k++) {
      if (item_place(items[k].type) == item_place(items[i].type)) {
        reset();
        return false;
      }
    }
    // point_size is the byte sum of all items: items of 20, 8 and 6 bytes give 34.
    point_size += items[i].size;
    switch (items[i].type) {
      case LASitem::BYTE:
      case LASitem::BYTE14:
        // The extra bytes live in a buffer owned by the point and sized by the item, so
        // extra_byte_count is whatever the record holds beyond the standard items.
        extra_byte_count = items[i].size;
        extra_bytes_storage = std::make_unique<std::uint8_t[]>(extra_byte_count);
        extra_bytes = extra_bytes_storage.get();
        item_pointers[i] = extra_bytes;
        break;
      case LASitem::POINT10:
        item_pointers[i] = reinterpret_cast<std::uint8_t*>(&X);
        break;
      case LASitem::POINT14:
        item_pointers[i] = reinterpret_cast<std::uint8_t*>(&X);
        // The extended core holds its own GPS time, so has_gps_time is set without a separate time
        // item.
        extended_form = 1;
        has_gps_time = true;
        break;
      case LASitem::GPSTIME11:
        item_pointers[i] = reinterpret_cast<std::uint8_t*>(&gps_time);
        has_gps_time = true;
        break;
      // NIR is the fourth rgb entry; the RGBNIR item also fills the three colours, hence the
      // fall-through.
      case LASitem::RGBNIR14:
        has_nir = true;
        [[fallthrough]];
      case LASitem::RGB12:
      case LASitem::RGB14:
        item_pointers[i] = reinterpret_cast<std::uint8_t*>(rgb);
        has_rgb = true;
        break;
      case LASitem::WAVEPACKET13:
      case LASitem::WAVEPACKET14:
        item_pointers[i] = wave_packet;
        has_wave_packet = true;
        break;
      // Any other item type has no field to go to, and it fails the whole layout.
      default:
        reset();
        return false;
    }
  }
  // The quantizer and attribute set are kept as plain pointers; dequantizing and attribute_bytes
  // read through them later.
  quantizer = point_quantizer;
  attribute_set = point_attribute_set;
  return true;
}

LASpoint& LASpoint::operator=(const LASpoint& source) {
  if (this == &source) return *this;
  // The 20 bytes from X are the legacy core fields, copied as one block, so those members must
  // stay contiguous and in that order.
  std::memcpy(static_cast<void*>(&X), &source.X, 20);
  deleted_flag = source.deleted_flag;
  // Each optional part is copied only when the source has it, so parts the source lacks keep this
  // point's values.
  if (source.has_gps_time) gps_time = source.gps_time;
  if (source.has_rgb) {
    rgb[0] = source.rgb[0];
    rgb[1] = source.rgb[1];
    rgb[2] = source.rgb[2];
    if (source.has_nir) rgb[3] = source.rgb[3];
  }
  if (source.has_wave_packet) std::memcpy(wave_packet, source.wave_packet, sizeof(wave_packet));
  if (extra_bytes && source.extra_bytes) {
    // Copies as many bytes as both buffers hold: 10 source bytes into a 6-byte buffer copy 6, and
    // a longer target keeps its trailing bytes.
    std::memcpy(extra_bytes, source.extra_bytes, std::min(extra_byte_count, source.extra_byte_count));
  }
  if (source.extended_form) {
    extended_classification = source.extended_classification;
    extended_classification_flags = source.extended_classification_flags;
    extended_return_number = source.extended_return_number;
    extended_number_of_returns = source.extended_number_of_returns;
    extended_scan_angle = source.extended_scan_angle;
    extended_scanner_channel = source.extended_scanner_channel;
  } else if (extended_form) {
    extended_classification = source.classification;
    extended_classification_flags = 0;
    extended_number_of_returns = source.number_of_returns;
    extended_return_number = source.return_number;
    extended_scan_angle = static_cast<std::int16_t>(
        quantize_rounded(source.scan_angle_rank * 166.66666666666666, source.scan_angle_rank >= 0));
    extended_scanner_channel = source.extended_scanner_channel;
  }
  return *this;
}

std::uint8_t* LASpoint::attribute_bytes(int index) const {
  // Gives null when there is no attribute set, no extra bytes, or the index lies outside the
  // described attributes.
  if (!attribute_set || !extra_bytes || index < 0 || index >= attribute_set->attribute_count()) return nullptr;
  const int start = attribute_set->attribute_offsets[index];
  // An attribute running past this point's extra bytes also gives null: offset 4 and length 8 with
  // 10 extra bytes would end at 12.
  if (start + attribute_set->attribute_lengths[index] > extra_byte_count) return nullptr;
  return extra_bytes + start;
}

}  // namespace tinrise
