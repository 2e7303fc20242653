// The layered codec of the BYTE14 item (extra bytes of point types 6 to 10):
// version 3 written, versions 2 (as 3), 3 and 4 read. Every extra byte is a
// layer of its own, coded as its change from the last point's byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "compress/ac_decoder.h"
#include "compress/ac_encoder.h"
#include "compress/las_item_codec.h"
#include "compress/layer_coders.h"
#include "compress/layered_item_contexts.h"

namespace tinrise {

template <class Coder>
struct BYTE14v3context {
  explicit BYTE14v3context(std::uint32_t number) : last_item(number) {
    byte_diff.reserve(number);
    for (std::uint32_t i = 0; i < number; i++) byte_diff.push_back(Coder::create_symbol_model(256));
  }
  void init(const std::uint8_t* item) {
    for (AcSymbolModel& model : byte_diff) model.init();
    std::memcpy(last_item.data(), item, last_item.size());
  }
  std::uint8_t* last() { return last_item.data(); }

  std::vector<std::uint8_t> last_item;
  std::vector<AcSymbolModel> byte_diff;
};

class LASitemDecoderBYTE14v3 final : public LASitemDecoder {
 public:
  LASitemDecoderBYTE14v3(AcDecoder& engine, std::uint32_t number, std::uint32_t version,
                         std::uint32_t decompress_selective);
  bool read_layer_sizes() override;
  bool init(std::uint8_t* item, std::uint32_t& context) override;
  void read(std::uint8_t* item, std::uint32_t& context) override;

 private:
  AcDecoder& engine;
  std::uint32_t number;
  layer_decoders layers;
  layered_item_contexts<BYTE14v3context<AcDecoder>> contexts;
};

class LASitemEncoderBYTE14v3 final : public LASitemEncoder {
 public:
  LASitemEncoderBYTE14v3(AcEncoder& engine, std::uint32_t number, std::uint32_t version);
  bool init(const std::uint8_t* item, std::uint32_t& context) override;
  bool write(const std::uint8_t* item, std::uint32_t& context) override;
  bool write_layer_sizes() override;
  bool write_layers() override;

 private:
  AcEncoder& engine;
  std::uint32_t number;
  layer_encoders layers;
  layered_item_contexts<BYTE14v3context<AcEncoder>> contexts;
};

}  // namespace tinrise
