// RGBNIR14 versions 3 and 4: the layered decoder and its mirror, the encoder.
// Bytes 0 to 5 are the colour, 6 and 7 the near infrared, low byte first.
#include "compress/las_item_codec_rgbnir14_v3.h"

namespace tinrise {

namespace {
// The layer indices used below: the colour is layer 0 and the near infrared layer 1, matching the
// two layers the constructors make.
enum : std::uint32_t { rgb_layer = 0, nir_layer = 1 };
// Bits 8 and 9 of decompress_selective mark whether the colour layer and the NIR layer are
// requested. A clear bit sets that layer's requested flag to false.
constexpr std::uint32_t selected_rgb = 1u << 8;
constexpr std::uint32_t selected_nir = 1u << 9;
}  // namespace

LASitemDecoderRGBNIR14v3::LASitemDecoderRGBNIR14v3(AcDecoder& engine, std::uint32_t version,
                                                   std::uint32_t decompress_selective)
    : engine(engine), layers(2), contexts(version) {
  layers[rgb_layer].requested = (decompress_selective & selected_rgb) != 0;
  layers[nir_layer].requested = (decompress_selective & selected_nir) != 0;
}

bool LASitemDecoderRGBNIR14v3::read_layer_sizes() {
  layers.read_sizes(*engine.get_stream());
  return true;
}

bool LASitemDecoderRGBNIR14v3::init(std::uint8_t* item, std::uint32_t& context) {
  layers.load(*engine.get_stream());
  contexts.start(context, item);
  return true;
}

[[gnu::flatten]] void LASitemDecoderRGBNIR14v3::read(std::uint8_t* item, std::uint32_t& context) {
  // `last` is the previous item of this point's context. The item is rebuilt from it, and it is
  // updated in place so the next point in the same context starts from this one.
  std::uint8_t* last = contexts.reference(context);
  RGBNIR14v3context<AcDecoder>& c = contexts.now();
  // If the colour layer holds no change for the chunk, the colour is the last colour. In that case
  // no symbol is read, just as the encoder codes none beyond its grey-and-unchanged case.
  if (layers.changed(rgb_layer)) {
    decode_rgb12v2(layers.decoder(rgb_layer), c.rgb, last, item);
    std::memcpy(last, item, 6);
  } else {
    std::memcpy(item, last, 6);
  }
  // NIR is updated inside `last` rather than in `item`. This lets the copies at the end serve both
  // the changed and the unchanged layer.
  if (layers.changed(nir_layer)) {
    AcDecoder& dec = layers.decoder(nir_layer);
    const std::uint32_t used = dec.decode_symbol(c.nir_used);
    // Each changed byte is the decoded symbol added to the last byte and passed through fold_byte.
    // This mirrors the encoder's fold_byte(item - last).
    if (used & 1) last[6] = fold_byte(static_cast<int>(dec.decode_symbol(c.nir_diff[0])) + last[6]);
    if (used & 2) last[7] = fold_byte(static_cast<int>(dec.decode_symbol(c.nir_diff[1])) + last[7]);
  }
  item[6] = last[6];
  item[7] = last[7];
}

LASitemEncoderRGBNIR14v3::LASitemEncoderRGBNIR14v3(AcEncoder& engine, std::uint32_t version)
    : engine(engine), layers(2), contexts(version) {}

bool LASitemEncoderRGBNIR14v3::init(const std::uint8_t* item, std::uint32_t& context) {
  layers.start();
  contexts.start(context, item);
  return true;
}

[[gnu::flatten]] bool LASitemEncoderRGBNIR14v3::write(const std::uint8_t* item, std::uint32_t& context) {
  std::uint8_t* last = contexts.reference(context);
  RGBNIR14v3context<AcEncoder>& c = contexts.now();
  if (encode_rgb12v2(layers.encoder(rgb_layer), c.rgb, last, item)) layers[rgb_layer].changed = true;
  AcEncoder& enc = layers.encoder(nir_layer);
  // Bit 0 is set when the low byte changed and bit 1 when the high byte changed, giving 0 to 3 for
  // the 4-symbol model. For example, low 3→5 and high unchanged gives used 1, so only nir_diff[0]
  // codes fold_byte(2).
  const std::uint32_t used = (item[6] != last[6]) | (item[7] != last[7]) << 1;
  enc.encode_symbol(c.nir_used, used);
  if (used & 1) enc.encode_symbol(c.nir_diff[0], fold_byte(item[6] - last[6]));
  if (used & 2) enc.encode_symbol(c.nir_diff[1], fold_byte(item[7] - last[7]));
  // The NIR symbol is coded for every point, but the layer is flagged only if some byte changed. A
  // chunk of constant NIR therefore leaves the flag unset, and the decoder then skips the layer.
  if (used) layers[nir_layer].changed = true;
  // All 8 bytes are copied, colour and NIR together, into the context's last item.
  std::memcpy(last, item, 8);
  return true;
}

bool LASitemEncoderRGBNIR14v3::write_layer_sizes() { return layers.write_sizes(*engine.get_stream()); }

bool LASitemEncoderRGBNIR14v3::write_layers() { return layers.write_layers(*engine.get_stream()); }

}  // namespace tinrise
