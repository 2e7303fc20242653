// RGB14 versions 3 and 4: the layered decoder and its mirror, the encoder.
#include "compress/las_item_codec_rgb14_v3.h"

#include <cstring>

namespace tinrise {

namespace {
constexpr std::uint32_t selected_rgb = 1u << 8;
}

LASitemDecoderRGB14v3::LASitemDecoderRGB14v3(AcDecoder& engine, std::uint32_t version,
                                             std::uint32_t decompress_selective)
    : engine(engine), layers(1), contexts(version) {
  layers[0].requested = (decompress_selective & selected_rgb) != 0;
}

bool LASitemDecoderRGB14v3::read_layer_sizes() {
  layers.read_sizes(*engine.get_stream());
  return true;
}

bool LASitemDecoderRGB14v3::init(std::uint8_t* item, std::uint32_t& context) {
  layers.load(*engine.get_stream());
  contexts.start(context, item);
  return true;
}

[[gnu::flatten]] void LASitemDecoderRGB14v3::read(std::uint8_t* item, std::uint32_t& context) {
  std::uint8_t* last = contexts.reference(context);
  if (layers.changed(0)) {
    decode_rgb12v2(layers.decoder(0), contexts.now().rgb, last, item);
    std::memcpy(last, item, 6);
  } else {
    std::memcpy(item, last, 6);
  }
}

LASitemEncoderRGB14v3::LASitemEncoderRGB14v3(AcEncoder& engine, std::uint32_t version)
    : engine(engine), layers(1), contexts(version) {}

bool LASitemEncoderRGB14v3::init(const std::uint8_t* item, std::uint32_t& context) {
  layers.start();
  contexts.start(context, item);
  return true;
}

[[gnu::flatten]] bool LASitemEncoderRGB14v3::write(const std::uint8_t* item, std::uint32_t& context) {
  std::uint8_t* last = contexts.reference(context);
  // Every symbol of a colour that is not grey carries its bit 6, so only a
  // grey colour that never changes leaves the layer empty.
  if (encode_rgb12v2(layers.encoder(0), contexts.now().rgb, last, item)) layers[0].changed = true;
  std::memcpy(last, item, 6);
  return true;
}

bool LASitemEncoderRGB14v3::write_layer_sizes() { return layers.write_sizes(*engine.get_stream()); }

bool LASitemEncoderRGB14v3::write_layers() { return layers.write_layers(*engine.get_stream()); }

}  // namespace tinrise
