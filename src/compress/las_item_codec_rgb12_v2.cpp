// RGB12 version 2: the decoder and its mirror, the encoder. Bytes are the
// little-endian halves of the three u16 channels: 0, 1 red, 2, 3 green, 4, 5 blue.
#include "compress/las_item_codec_rgb12_v2.h"

#include <cstring>

namespace tinrise {

// Resets the byte-used and the six byte-difference models, then copies the item's 6 bytes as the
// prediction base. Both the decoder's and the encoder's init call this at chunk start; each later
// point is coded against last_item. The encoder replaces last_item after coding each point.
template <class Coder>
void RGB12v2models<Coder>::init(const std::uint8_t* item) {
  byte_used.init();
  for (AcSymbolModel& model : rgb_diff) model.init();
  std::memcpy(last_item, item, 6);
}

template struct RGB12v2models<AcDecoder>;
template struct RGB12v2models<AcEncoder>;

bool LASitemDecoderRGB12v2::init(std::uint8_t* item, std::uint32_t&) {
  m.init(item);
  return true;
}

[[gnu::flatten]] void LASitemDecoderRGB12v2::read(std::uint8_t* item, std::uint32_t&) {
  // Decodes through a local copy of the decoder, stored back after the item.
  AcDecoder coder = dec;
  read_item(coder, item);
  dec = coder;
}

bool LASitemEncoderRGB12v2::init(const std::uint8_t* item, std::uint32_t&) {
  m.init(item);
  return true;
}

std::uint32_t encode_rgb12v2(AcEncoder& enc, RGB12v2models<AcEncoder>& m, const std::uint8_t* last,
                             const std::uint8_t* item) {
  std::uint32_t used = 0;
  // Bit i is set when byte i differs from the last item.
  for (int i = 0; i < 6; i++) used |= static_cast<std::uint32_t>(item[i] != last[i]) << i;
  // A grey color has equal channels. Bit 6 stays clear for it, so only bytes 0 and 1 are coded.
  const bool grey = item[0] == item[2] && item[0] == item[4] && item[1] == item[3] && item[1] == item[5];
  if (!grey) used |= 64;
  enc.encode_symbol(m.byte_used, used);
  if (used & 1) enc.encode_symbol(m.rgb_diff[0], fold_byte(item[0] - last[0]));
  if (used & 2) enc.encode_symbol(m.rgb_diff[1], fold_byte(item[1] - last[1]));
  if (used & 64) {
    // Green and blue are predicted from the last value plus red's change, clamped to a byte. For
    // example, red rising 100 to 110 with a last green of 50 predicts 60.
    int diff = item[0] - last[0];
    if (used & 4) enc.encode_symbol(m.rgb_diff[2], fold_byte(item[2] - clamp_byte(diff + last[2])));
    if (used & 16) {
      // Blue is predicted from the mean of the red and green changes.
      diff = (diff + item[2] - last[2]) / 2;
      enc.encode_symbol(m.rgb_diff[4], fold_byte(item[4] - clamp_byte(diff + last[4])));
    }
    diff = item[1] - last[1];
    if (used & 8) enc.encode_symbol(m.rgb_diff[3], fold_byte(item[3] - clamp_byte(diff + last[3])));
    if (used & 32) {
      diff = (diff + item[3] - last[3]) / 2;
      enc.encode_symbol(m.rgb_diff[5], fold_byte(item[5] - clamp_byte(diff + last[5])));
    }
  }
  return used;
}

[[gnu::flatten]] bool LASitemEncoderRGB12v2::write(const std::uint8_t* item, std::uint32_t&) {
  encode_rgb12v2(enc, m, m.last_item, item);
  std::memcpy(m.last_item, item, 6);
  return true;
}

}  // namespace tinrise
