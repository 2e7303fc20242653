// The version-2 codec of the POINT10 item (core of point types 0 to 5):
// coordinates from per-return-slot medians of the last differences, heights
// from per-return-level last heights, attributes as change flags and symbols.
#pragma once

#include <cstdint>
#include <cstring>

#include "compress/ac_decoder.h"
#include "compress/ac_encoder.h"
#include "compress/integer_coder.h"
#include "compress/item_bytes.h"
#include "compress/las_item_codec.h"

namespace tinrise {

// The running median of the last five values, kept with one insertion per value.
struct Median5 {
  std::int32_t s[5] = {0, 0, 0, 0, 0};
  bool high = true;

  void init() { *this = Median5(); }
  std::int32_t get() const { return s[2]; }
  void add(std::int32_t x);
};

inline void Median5::add(std::int32_t x) {
  if (high) {
    if (x < s[2]) {
      s[4] = s[3];
      s[3] = s[2];
      if (x < s[0]) {
        s[2] = s[1];
        s[1] = s[0];
        s[0] = x;
      } else if (x < s[1]) {
        s[2] = s[1];
        s[1] = x;
      } else {
        s[2] = x;
      }
    } else {
      if (x < s[3]) {
        s[4] = s[3];
        s[3] = x;
      } else {
        s[4] = x;
      }
      high = false;
    }
  } else {
    if (s[2] < x) {
      s[0] = s[1];
      s[1] = s[2];
      if (s[4] < x) {
        s[2] = s[3];
        s[3] = s[4];
        s[4] = x;
      } else if (s[3] < x) {
        s[2] = s[3];
        s[3] = x;
      } else {
        s[2] = x;
      }
    } else {
      if (s[1] < x) {
        s[0] = s[1];
        s[1] = x;
      } else {
        s[0] = x;
      }
      high = true;
    }
  }
}

// Return slot m and return level l of a (number of returns, return number) pair.
extern const std::uint8_t point10_return_map[8][8];
extern const std::uint8_t point10_return_level[8][8];

// Models and last values that the encoder and the decoder keep alike.
template <class Coder>
struct POINT10v2models {
  explicit POINT10v2models(Coder& coder);
  void init(const std::uint8_t* item);

  std::uint8_t last_item[20];
  std::uint16_t last_intensity[16];
  std::int32_t last_height[8];
  Median5 last_x_diff_median5[16];
  Median5 last_y_diff_median5[16];
  AcSymbolModel changed_values;
  AcSymbolModel scan_angle_rank[2];
  AcSymbolModelByByte bit_byte;
  AcSymbolModelByByte classification;
  AcSymbolModelByByte user_data;
  IntegerCoder dx;
  IntegerCoder dy;
  IntegerCoder z;
  IntegerCoder intensity;
  IntegerCoder point_source_ID;
};

class LASitemDecoderPOINT10v2 final : public LASitemDecoder {
 public:
  explicit LASitemDecoderPOINT10v2(AcDecoder& decoder) : dec(decoder), m(decoder) {}
  bool init(std::uint8_t* item, std::uint32_t& context) override;
  void read(std::uint8_t* item, std::uint32_t& context) override;
  // The point through `coder`, the engine's decoder or a copy of it: a
  // copy in locals keeps its registers out of memory for the whole point.
  void read_item(AcDecoder& coder, std::uint8_t* item);

 private:
  AcDecoder& dec;
  POINT10v2models<AcDecoder> m;
};

class LASitemEncoderPOINT10v2 final : public LASitemEncoder {
 public:
  explicit LASitemEncoderPOINT10v2(AcEncoder& encoder) : enc(encoder), m(encoder) {}
  bool init(const std::uint8_t* item, std::uint32_t& context) override;
  bool write(const std::uint8_t* item, std::uint32_t& context) override;

 private:
  AcEncoder& enc;
  POINT10v2models<AcEncoder> m;
};

// The k of the previous coordinate as context: even classes up to a cap, plus
// one for single returns.
inline std::uint32_t point10_k_context(std::uint32_t k, std::uint32_t cap, std::uint32_t n) {
  return (n == 1) + (k < cap ? k & ~1u : cap);
}

inline void LASitemDecoderPOINT10v2::read_item(AcDecoder& coder, std::uint8_t* item) {
  std::uint8_t* last = m.last_item;
  const std::uint32_t changed = coder.decode_symbol(m.changed_values);
  if (changed & 32) last[14] = static_cast<std::uint8_t>(coder.decode_symbol(m.bit_byte[last[14]]));
  const std::uint32_t r = last[14] & 7;
  const std::uint32_t n = (last[14] >> 3) & 7;
  const std::uint32_t slot = point10_return_map[n][r];
  const std::uint32_t level = point10_return_level[n][r];
  if (changed & 16) {
    m.last_intensity[slot] =
        static_cast<std::uint16_t>(m.intensity.decode(coder, m.last_intensity[slot], slot < 3 ? slot : 3));
  }
  item_bytes::put_u16(last + 12, m.last_intensity[slot]);
  if (changed & 8) last[15] = static_cast<std::uint8_t>(coder.decode_symbol(m.classification[last[15]]));
  if (changed & 4) {
    last[16] = fold_byte(last[16] + static_cast<int>(coder.decode_symbol(m.scan_angle_rank[(last[14] >> 6) & 1])));
  }
  if (changed & 2) last[17] = static_cast<std::uint8_t>(coder.decode_symbol(m.user_data[last[17]]));
  if (changed & 1) {
    item_bytes::put_u16(last + 18,
                        static_cast<std::uint16_t>(m.point_source_ID.decode(coder, item_bytes::get_u16(last + 18))));
  }

  const std::int32_t diff_x = m.dx.decode(coder, m.last_x_diff_median5[slot].get(), n == 1);
  item_bytes::put_i32(last, item_bytes::add_wrapping(item_bytes::get_i32(last), diff_x));
  m.last_x_diff_median5[slot].add(diff_x);

  const std::int32_t diff_y = m.dy.decode(coder, m.last_y_diff_median5[slot].get(), point10_k_context(m.dx.k, 20, n));
  item_bytes::put_i32(last + 4, item_bytes::add_wrapping(item_bytes::get_i32(last + 4), diff_y));
  m.last_y_diff_median5[slot].add(diff_y);

  const std::int32_t z = m.z.decode(coder, m.last_height[level], point10_k_context((m.dx.k + m.dy.k) / 2, 18, n));
  item_bytes::put_i32(last + 8, z);
  m.last_height[level] = z;

  std::memcpy(item, last, 20);
}

}  // namespace tinrise
