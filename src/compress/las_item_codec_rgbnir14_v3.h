// The layered codec of the RGBNIR14 item (colour and near infrared of point
// types 8 and 10): version 3 written, versions 2 (as 3), 3 and 4 read. The
// colour is one layer, coded as RGB12 version 2 does; NIR is a second layer.
#pragma once

#include <cstdint>
#include <cstring>

#include "compress/ac_decoder.h"
#include "compress/ac_encoder.h"
#include "compress/las_item_codec.h"
#include "compress/las_item_codec_rgb12_v2.h"
#include "compress/layer_coders.h"
#include "compress/layered_item_contexts.h"

namespace tinrise {

template <class Coder>
struct RGBNIR14v3context {
  RGBNIR14v3context()
      : nir_used(Coder::create_symbol_model(4)),
        nir_diff{Coder::create_symbol_model(256), Coder::create_symbol_model(256)} {}
  void init(const std::uint8_t* item) {
    rgb.init(item);
    nir_used.init();
    nir_diff[0].init();
    nir_diff[1].init();
    std::memcpy(last_item, item, 8);
  }
  std::uint8_t* last() { return last_item; }

  std::uint8_t last_item[8];
  RGB12v2models<Coder> rgb;
  AcSymbolModel nir_used;     // bit 0 low byte changed, bit 1 high byte
  AcSymbolModel nir_diff[2];  // low, high
};

class LASitemDecoderRGBNIR14v3 final : public LASitemDecoder {
 public:
  LASitemDecoderRGBNIR14v3(AcDecoder& engine, std::uint32_t version, std::uint32_t decompress_selective);
  bool read_layer_sizes() override;
  bool init(std::uint8_t* item, std::uint32_t& context) override;
  void read(std::uint8_t* item, std::uint32_t& context) override;

 private:
  AcDecoder& engine;
  layer_decoders layers;
  layered_item_contexts<RGBNIR14v3context<AcDecoder>> contexts;
};

class LASitemEncoderRGBNIR14v3 final : public LASitemEncoder {
 public:
  LASitemEncoderRGBNIR14v3(AcEncoder& engine, std::uint32_t version);
  bool init(const std::uint8_t* item, std::uint32_t& context) override;
  bool write(const std::uint8_t* item, std::uint32_t& context) override;
  bool write_layer_sizes() override;
  bool write_layers() override;

 private:
  AcEncoder& engine;
  layer_encoders layers;
  layered_item_contexts<RGBNIR14v3context<AcEncoder>> contexts;
};

}  // namespace tinrise
