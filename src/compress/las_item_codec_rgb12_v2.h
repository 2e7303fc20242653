// The version-2 codec of the RGB12 item: which colour bytes changed, then red
// coded against its last value and green and blue against red's change.
#pragma once

#include <cstdint>
#include <cstring>

#include "compress/ac_decoder.h"
#include "compress/ac_encoder.h"
#include "compress/las_item_codec.h"

namespace tinrise {

template <class Coder>
struct RGB12v2models {
  RGB12v2models()
      : byte_used(Coder::create_symbol_model(128)),
        rgb_diff{Coder::create_symbol_model(256), Coder::create_symbol_model(256), Coder::create_symbol_model(256),
                 Coder::create_symbol_model(256), Coder::create_symbol_model(256), Coder::create_symbol_model(256)} {}
  void init(const std::uint8_t* item);

  std::uint8_t last_item[6];
  AcSymbolModel byte_used;
  AcSymbolModel rgb_diff[6];  // red low, red high, green low, green high, blue low, blue high
};

// One colour against a last colour (6 bytes each), shared with the layered
// colour codecs. The encoder returns the symbol of changed bytes it coded.
inline void decode_rgb12v2(AcDecoder& dec, RGB12v2models<AcDecoder>& m, const std::uint8_t* last, std::uint8_t* rgb);
std::uint32_t encode_rgb12v2(AcEncoder& enc, RGB12v2models<AcEncoder>& m, const std::uint8_t* last,
                             const std::uint8_t* rgb);

class LASitemDecoderRGB12v2 final : public LASitemDecoder {
 public:
  explicit LASitemDecoderRGB12v2(AcDecoder& decoder) : dec(decoder) {}
  bool init(std::uint8_t* item, std::uint32_t& context) override;
  void read(std::uint8_t* item, std::uint32_t& context) override;
  // The colour through `coder`, the engine's decoder or a copy of it.
  void read_item(AcDecoder& coder, std::uint8_t* item) {
    decode_rgb12v2(coder, m, m.last_item, item);
    std::memcpy(m.last_item, item, 6);
  }

 private:
  AcDecoder& dec;
  RGB12v2models<AcDecoder> m;
};

class LASitemEncoderRGB12v2 final : public LASitemEncoder {
 public:
  explicit LASitemEncoderRGB12v2(AcEncoder& encoder) : enc(encoder) {}
  bool init(const std::uint8_t* item, std::uint32_t& context) override;
  bool write(const std::uint8_t* item, std::uint32_t& context) override;

 private:
  AcEncoder& enc;
  RGB12v2models<AcEncoder> m;
};

inline void decode_rgb12v2(AcDecoder& dec, RGB12v2models<AcDecoder>& m, const std::uint8_t* last,
                           std::uint8_t* rgb) {
  const std::uint32_t used = dec.decode_symbol(m.byte_used);
  rgb[0] = used & 1 ? fold_byte(static_cast<int>(dec.decode_symbol(m.rgb_diff[0])) + last[0]) : last[0];
  rgb[1] = used & 2 ? fold_byte(static_cast<int>(dec.decode_symbol(m.rgb_diff[1])) + last[1]) : last[1];
  if (used & 64) {
    int diff = rgb[0] - last[0];
    if (used & 4) {
      rgb[2] = fold_byte(static_cast<int>(dec.decode_symbol(m.rgb_diff[2])) + clamp_byte(diff + last[2]));
    } else {
      rgb[2] = last[2];
    }
    if (used & 16) {
      diff = (diff + rgb[2] - last[2]) / 2;
      rgb[4] = fold_byte(static_cast<int>(dec.decode_symbol(m.rgb_diff[4])) + clamp_byte(diff + last[4]));
    } else {
      rgb[4] = last[4];
    }
    diff = rgb[1] - last[1];
    if (used & 8) {
      rgb[3] = fold_byte(static_cast<int>(dec.decode_symbol(m.rgb_diff[3])) + clamp_byte(diff + last[3]));
    } else {
      rgb[3] = last[3];
    }
    if (used & 32) {
      diff = (diff + rgb[3] - last[3]) / 2;
      rgb[5] = fold_byte(static_cast<int>(dec.decode_symbol(m.rgb_diff[5])) + clamp_byte(diff + last[5]));
    } else {
      rgb[5] = last[5];
    }
  } else {
    rgb[2] = rgb[4] = rgb[0];
    rgb[3] = rgb[5] = rgb[1];
  }
}

}  // namespace tinrise
