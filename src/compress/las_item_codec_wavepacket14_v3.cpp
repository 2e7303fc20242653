// WAVEPACKET14 versions 3 and 4: the layered decoder and its mirror, the encoder.
#include "compress/las_item_codec_wavepacket14_v3.h"

namespace tinrise {

namespace {
// Bit 10 of the selection mask asks for wave packets.
constexpr std::uint32_t selected_wave_packet = 1u << 10;
}

LASitemDecoderWAVEPACKET14v3::LASitemDecoderWAVEPACKET14v3(AcDecoder& engine, std::uint32_t version,
                                                           std::uint32_t decompress_selective)
    : engine(engine), layers(1), contexts(version, &layers.decoder(0)) {
  // The single layer is requested only when the caller's selection has the wave packet bit set.
  layers[0].requested = (decompress_selective & selected_wave_packet) != 0;
}

bool LASitemDecoderWAVEPACKET14v3::read_layer_sizes() {
  layers.read_sizes(*engine.get_stream());
  return true;
}

bool LASitemDecoderWAVEPACKET14v3::init(std::uint8_t* item, std::uint32_t& context) {
  layers.load(*engine.get_stream());
  contexts.start(context, item);
  return true;
}

void LASitemDecoderWAVEPACKET14v3::read(std::uint8_t* item, std::uint32_t& context) {
  // Each scanner channel (context) keeps its own last packet and models.
  std::uint8_t* last = contexts.reference(context);
  if (layers.changed(0)) {
    // The coder works on the 28 bytes after the descriptor index, so it gets last + 1, and the
    // index byte is copied over by hand right after.
    decode_wavepacket13v1(layers.decoder(0), contexts.now().packet, last + 1, item);
    last[0] = item[0];
  } else {
    // The point gets R's packet (the chunk's first one), whatever the point
    // object held before: it may not be the one the chunk started in.
    std::memcpy(item, last, 29);
  }
}

LASitemEncoderWAVEPACKET14v3::LASitemEncoderWAVEPACKET14v3(AcEncoder& engine, std::uint32_t version)
    : engine(engine), layers(1), contexts(version, &layers.encoder(0)) {}

bool LASitemEncoderWAVEPACKET14v3::init(const std::uint8_t* item, std::uint32_t& context) {
  layers.start();
  contexts.start(context, item);
  return true;
}

bool LASitemEncoderWAVEPACKET14v3::write(const std::uint8_t* item, std::uint32_t& context) {
  std::uint8_t* last = contexts.reference(context);
  encode_wavepacket13v1(layers.encoder(0), contexts.now().packet, last + 1, item);
  // Encoding leaves `last` untouched, so the reference is updated here, and the layer is marked
  // changed only when a packet differs from its context's last one.
  if (std::memcmp(item, last, 29) != 0) {
    layers[0].changed = true;
    std::memcpy(last, item, 29);
  }
  return true;
}

// Layer sizes go to the stream before the layers' bytes, matching read_layer_sizes on the decoder
// side.
bool LASitemEncoderWAVEPACKET14v3::write_layer_sizes() { return layers.write_sizes(*engine.get_stream()); }

bool LASitemEncoderWAVEPACKET14v3::write_layers() { return layers.write_layers(*engine.get_stream()); }

}  // namespace tinrise
