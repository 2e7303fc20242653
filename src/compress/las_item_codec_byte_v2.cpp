// BYTE version 2: the decoder and its mirror, the encoder.
#include "compress/las_item_codec_byte_v2.h"

#include <cstring>

namespace tinrise {

// Resets every per-byte model and takes the given bytes as the last point, so the next point's
// bytes are coded against them; `item` must hold the item size passed at construction.
template <class Coder>
void BYTEv2models<Coder>::init(const std::uint8_t* item) {
  for (AcSymbolModel& model : byte_diff) model.init();
  std::memcpy(last_item.data(), item, last_item.size());
}

template struct BYTEv2models<AcDecoder>;
template struct BYTEv2models<AcEncoder>;

bool LASitemDecoderBYTEv2::init(std::uint8_t* item, std::uint32_t&) {
  m.init(item);
  return true;
}

// Decodes through a local copy of the engine's decoder and writes it back once all bytes are read.
[[gnu::flatten]] void LASitemDecoderBYTEv2::read(std::uint8_t* item, std::uint32_t&) {
  AcDecoder coder = dec;
  read_item(coder, item);
  dec = coder;
}

bool LASitemEncoderBYTEv2::init(const std::uint8_t* item, std::uint32_t&) {
  m.init(item);
  return true;
}

[[gnu::flatten]] bool LASitemEncoderBYTEv2::write(const std::uint8_t* item, std::uint32_t&) {
  std::uint8_t* last = m.last_item.data();
  const std::size_t number = m.last_item.size();
  // Each byte is coded as its change from the same byte of the last point, through that position's
  // own 256-symbol model, in byte order.
  for (std::size_t i = 0; i < number; i++) enc.encode_symbol(m.byte_diff[i], fold_byte(item[i] - last[i]));
  std::memcpy(last, item, number);
  return true;
}

}  // namespace tinrise
