// The layered codec of the RGB14 item (colour of point type 7): version 3
// written, versions 2 (as 3), 3 and 4 read. Colours are coded as RGB12
// version 2 does, into one layer, with statistics per scanner channel.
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
struct RGB14v3context {
  void init(const std::uint8_t* item) {
    rgb.init(item);
    std::memcpy(last_item, item, 6);
  }
  std::uint8_t* last() { return last_item; }

  std::uint8_t last_item[6];
  RGB12v2models<Coder> rgb;
};

class LASitemDecoderRGB14v3 final : public LASitemDecoder {
 public:
  LASitemDecoderRGB14v3(AcDecoder& engine, std::uint32_t version, std::uint32_t decompress_selective);
  bool read_layer_sizes() override;
  bool init(std::uint8_t* item, std::uint32_t& context) override;
  void read(std::uint8_t* item, std::uint32_t& context) override;

 private:
  AcDecoder& engine;
  layer_decoders layers;
  layered_item_contexts<RGB14v3context<AcDecoder>> contexts;
};

class LASitemEncoderRGB14v3 final : public LASitemEncoder {
 public:
  LASitemEncoderRGB14v3(AcEncoder& engine, std::uint32_t version);
  bool init(const std::uint8_t* item, std::uint32_t& context) override;
  bool write(const std::uint8_t* item, std::uint32_t& context) override;
  bool write_layer_sizes() override;
  bool write_layers() override;

 private:
  AcEncoder& engine;
  layer_encoders layers;
  layered_item_contexts<RGB14v3context<AcEncoder>> contexts;
};

}  // namespace tinrise
