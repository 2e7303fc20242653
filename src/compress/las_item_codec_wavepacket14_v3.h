// The layered codec of the WAVEPACKET14 item (wave packet of point types 9
// and 10): version 3 written, versions 3 and 4 read. Packets are coded as
// WAVEPACKET13 version 1 does, into one layer, per scanner channel.
#pragma once

#include <cstdint>
#include <cstring>

#include "compress/ac_decoder.h"
#include "compress/ac_encoder.h"
#include "compress/las_item_codec.h"
#include "compress/las_item_codec_wavepacket13_v1.h"
#include "compress/layer_coders.h"
#include "compress/layered_item_contexts.h"

namespace tinrise {

template <class Coder>
struct WAVEPACKET14v3context {
  explicit WAVEPACKET14v3context(Coder* coder) : packet(*coder) {}
  void init(const std::uint8_t* item) {
    packet.init(item);
    std::memcpy(last_item, item, 29);
  }
  std::uint8_t* last() { return last_item; }

  std::uint8_t last_item[29];
  WAVEPACKET13v1models<Coder> packet;  // its models and offset state; the last packet is last_item
};

class LASitemDecoderWAVEPACKET14v3 final : public LASitemDecoder {
 public:
  LASitemDecoderWAVEPACKET14v3(AcDecoder& engine, std::uint32_t version, std::uint32_t decompress_selective);
  bool read_layer_sizes() override;
  bool init(std::uint8_t* item, std::uint32_t& context) override;
  void read(std::uint8_t* item, std::uint32_t& context) override;

 private:
  AcDecoder& engine;
  layer_decoders layers;
  layered_item_contexts<WAVEPACKET14v3context<AcDecoder>> contexts;
};

class LASitemEncoderWAVEPACKET14v3 final : public LASitemEncoder {
 public:
  LASitemEncoderWAVEPACKET14v3(AcEncoder& engine, std::uint32_t version);
  bool init(const std::uint8_t* item, std::uint32_t& context) override;
  bool write(const std::uint8_t* item, std::uint32_t& context) override;
  bool write_layer_sizes() override;
  bool write_layers() override;

 private:
  AcEncoder& engine;
  layer_encoders layers;
  layered_item_contexts<WAVEPACKET14v3context<AcEncoder>> contexts;
};

}  // namespace tinrise
