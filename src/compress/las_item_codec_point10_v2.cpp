// POINT10 version 2: the decoder and its mirror, the encoder.
#include "compress/las_item_codec_point10_v2.h"

#include <cstring>

#include "compress/item_bytes.h"

namespace tinrise {

// Indexed [n][r] by the two 3-bit fields of byte 14; the result picks one of the 16 per-slot
// intensities and medians.
const std::uint8_t point10_return_map[8][8] = {
    {15, 14, 13, 12, 11, 10, 9, 8}, {14, 0, 1, 3, 6, 10, 10, 9},   {13, 1, 2, 4, 7, 11, 11, 10},
    {12, 3, 4, 5, 8, 12, 12, 11},   {11, 6, 7, 8, 9, 13, 13, 12},  {10, 10, 11, 12, 13, 14, 14, 13},
    {9, 10, 11, 12, 13, 14, 15, 14}, {8, 9, 10, 11, 12, 13, 14, 15},
};

// Indexed the same way; the result picks one of the 8 last heights.
const std::uint8_t point10_return_level[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 0, 1, 2, 3, 4, 5, 6}, {2, 1, 0, 1, 2, 3, 4, 5}, {3, 2, 1, 0, 1, 2, 3, 4},
    {4, 3, 2, 1, 0, 1, 2, 3}, {5, 4, 3, 2, 1, 0, 1, 2}, {6, 5, 4, 3, 2, 1, 0, 1}, {7, 6, 5, 4, 3, 2, 1, 0},
};

template <class Coder>
POINT10v2models<Coder>::POINT10v2models(Coder& coder)
    : changed_values(Coder::create_symbol_model(64)),
      scan_angle_rank{Coder::create_symbol_model(256), Coder::create_symbol_model(256)},
      bit_byte(256, Coder::compresses),
      classification(256, Coder::compresses),
      user_data(256, Coder::compresses),
      dx(coder, 32, 2),
      dy(coder, 32, 22),
      z(coder, 32, 20),
      intensity(coder, 16, 4),
      point_source_ID(coder, 16) {}

// The first point becomes last_item, while last intensities and heights start at zero. The first
// intensity coded in any slot is therefore coded against 0, and the first height at any level
// against 0.
template <class Coder>
void POINT10v2models<Coder>::init(const std::uint8_t* item) {
  for (int i = 0; i < 16; i++) {
    last_x_diff_median5[i].init();
    last_y_diff_median5[i].init();
    last_intensity[i] = 0;
  }
  for (int i = 0; i < 8; i++) last_height[i] = 0;
  changed_values.init();
  scan_angle_rank[0].init();
  scan_angle_rank[1].init();
  bit_byte.init();
  classification.init();
  user_data.init();
  dx.init();
  dy.init();
  z.init();
  intensity.init();
  point_source_ID.init();
  std::memcpy(last_item, item, 20);
}

template struct POINT10v2models<AcDecoder>;
template struct POINT10v2models<AcEncoder>;

namespace {

using namespace item_bytes;

}  // namespace

bool LASitemDecoderPOINT10v2::init(std::uint8_t* item, std::uint32_t&) {
  m.init(item);
  return true;
}

// A copy of the engine's decoder, written back after the point.
[[gnu::flatten]] void LASitemDecoderPOINT10v2::read(std::uint8_t* item, std::uint32_t&) {
  AcDecoder coder = dec;
  read_item(coder, item);
  dec = coder;
}

bool LASitemEncoderPOINT10v2::init(const std::uint8_t* item, std::uint32_t&) {
  m.init(item);
  return true;
}

// r and n come from the new point's byte 14. The decoder takes them from its byte 14 after
// decoding that byte, which gives the same values.
[[gnu::flatten]] bool LASitemEncoderPOINT10v2::write(const std::uint8_t* item, std::uint32_t&) {
  std::uint8_t* last = m.last_item;
  const std::uint32_t r = item[14] & 7;
  const std::uint32_t n = (item[14] >> 3) & 7;
  const std::uint32_t slot = point10_return_map[n][r];
  const std::uint32_t level = point10_return_level[n][r];
  const std::uint16_t intensity = get_u16(item + 12);
  // Flag bits: 32 for byte 14, 16 for intensity against the slot's last intensity (not the last
  // point's), 8 for byte 15, 4 for byte 16, 2 for byte 17, and 1 for bytes 18 and 19.
  const std::uint32_t changed = (last[14] != item[14]) << 5 | (m.last_intensity[slot] != intensity) << 4 |
                                (last[15] != item[15]) << 3 | (last[16] != item[16]) << 2 |
                                (last[17] != item[17]) << 1 | (get_u16(last + 18) != get_u16(item + 18));
  enc.encode_symbol(m.changed_values, changed);
  // The model is chosen by the last point's byte 14, which both sides still hold at this step.
  if (changed & 32) enc.encode_symbol(m.bit_byte[last[14]], item[14]);
  if (changed & 16) {
    m.intensity.encode(m.last_intensity[slot], intensity, slot < 3 ? slot : 3);
    m.last_intensity[slot] = intensity;
  }
  if (changed & 8) enc.encode_symbol(m.classification[last[15]], item[15]);
  // The model is chosen by bit 6 of the new byte 14; the decoder has already replaced last[14] by
  // then, so both sides pick alike.
  if (changed & 4) enc.encode_symbol(m.scan_angle_rank[(item[14] >> 6) & 1], fold_byte(item[16] - last[16]));
  if (changed & 2) enc.encode_symbol(m.user_data[last[17]], item[17]);
  if (changed & 1) m.point_source_ID.encode(get_u16(last + 18), get_u16(item + 18));

  // The wrapped x difference is predicted by the slot's median of the last five x differences,
  // with context 1 for single returns.
  const std::int32_t diff_x = sub_wrapping(get_i32(item), get_i32(last));
  m.dx.encode(m.last_x_diff_median5[slot].get(), diff_x, n == 1);
  m.last_x_diff_median5[slot].add(diff_x);

  const std::int32_t diff_y = sub_wrapping(get_i32(item + 4), get_i32(last + 4));
  // The y context uses the k left in dx by coding x, so x must be coded first on both sides.
  m.dy.encode(m.last_y_diff_median5[slot].get(), diff_y, point10_k_context(m.dx.k, 20, n));
  m.last_y_diff_median5[slot].add(diff_y);

  const std::int32_t z = get_i32(item + 8);
  // The height is coded as an absolute value against the last height at the same level, not as a
  // difference.
  m.z.encode(m.last_height[level], z, point10_k_context((m.dx.k + m.dy.k) / 2, 18, n));
  m.last_height[level] = z;

  std::memcpy(last, item, 20);
  return true;
}

}  // namespace tinrise
