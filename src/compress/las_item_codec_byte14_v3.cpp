// BYTE14 versions 3 and 4: the layered decoder and its mirror, the encoder.
#include "compress/las_item_codec_byte14_v3.h"

namespace tinrise {

namespace {
// Bytes 0 to 15 can be left out by selection bits 16 to 31; later bytes are always decoded.
constexpr std::uint32_t selectable_bytes = 16;
}

LASitemDecoderBYTE14v3::LASitemDecoderBYTE14v3(AcDecoder& engine, std::uint32_t number, std::uint32_t version,
                                               std::uint32_t decompress_selective)
    : engine(engine), number(number), layers(number), contexts(version, number) {
  // Selection bit 16 + i requests byte i; for example, bit 18 requests byte 2. Bytes from 16 on
  // keep the default set by the layer container.
  for (std::uint32_t i = 0; i < number && i < selectable_bytes; i++) {
    layers[i].requested = (decompress_selective >> (16 + i)) & 1;
  }
}

bool LASitemDecoderBYTE14v3::read_layer_sizes() {
  // Every item's layer sizes are read before any item's init() loads layers, which matches the
  // order in which the encoder writes them.
  layers.read_sizes(*engine.get_stream());
  return true;
}

bool LASitemDecoderBYTE14v3::init(std::uint8_t* item, std::uint32_t& context) {
  // Layers are loaded first, then the contexts are seeded with the raw first point.
  layers.load(*engine.get_stream());
  contexts.start(context, item);
  return true;
}

[[gnu::flatten]] void LASitemDecoderBYTE14v3::read(std::uint8_t* item, std::uint32_t& context) {
  // last holds the previous bytes for this context and is updated in place, so it becomes the
  // reference for the next point.
  std::uint8_t* last = contexts.reference(context);
  BYTE14v3context<AcDecoder>& c = contexts.now();
  for (std::uint32_t i = 0; i < number; i++) {
    // Only bytes whose layer is marked changed are decoded; all other bytes repeat their previous
    // value.
    if (layers.changed(i)) {
      last[i] = fold_byte(last[i] + static_cast<int>(layers.decoder(i).decode_symbol(c.byte_diff[i])));
    }
  }
  std::memcpy(item, last, number);
}

LASitemEncoderBYTE14v3::LASitemEncoderBYTE14v3(AcEncoder& engine, std::uint32_t number, std::uint32_t version)
    : engine(engine), number(number), layers(number), contexts(version, number) {}

bool LASitemEncoderBYTE14v3::init(const std::uint8_t* item, std::uint32_t& context) {
  layers.start();
  contexts.start(context, item);
  return true;
}

[[gnu::flatten]] bool LASitemEncoderBYTE14v3::write(const std::uint8_t* item, std::uint32_t& context) {
  std::uint8_t* last = contexts.reference(context);
  BYTE14v3context<AcEncoder>& c = contexts.now();
  for (std::uint32_t i = 0; i < number; i++) {
    // Every byte is coded, unchanged ones as a zero difference. Only the changed flag tells the
    // decoder whether that byte's layer is worth decoding.
    layers.encoder(i).encode_symbol(c.byte_diff[i], fold_byte(item[i] - last[i]));
    if (item[i] != last[i]) {
      layers[i].changed = true;
      last[i] = item[i];
    }
  }
  return true;
}

// write_layer_sizes() must be called for every encoder before any write_layers(), because the
// decoder reads all the sizes first.
bool LASitemEncoderBYTE14v3::write_layer_sizes() { return layers.write_sizes(*engine.get_stream()); }

bool LASitemEncoderBYTE14v3::write_layers() { return layers.write_layers(*engine.get_stream()); }

}  // namespace tinrise
