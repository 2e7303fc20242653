// The layered codec of the POINT14 item (core of point types 6 to 10): version
// 3 written, versions 2 (as 3), 3 and 4 read. Each attribute group is a layer
// of its own, each scanner channel keeps its own statistics, and the items
// after it learn the channel through the context value.
#pragma once

#include <cstdint>
#include <memory>

#include "compress/ac_decoder.h"
#include "compress/ac_encoder.h"
#include "compress/integer_coder.h"
#include "compress/las_item_codec.h"
#include "compress/las_item_codec_point10_v2.h"
#include "compress/layer_coders.h"

namespace tinrise {

#pragma pack(push, 1)
// The 30-byte core record as stored; the codec predicts its fields, so that a
// point decodes to what the raw reader makes of the same record.
struct point14_record {
  std::int32_t X;
  std::int32_t Y;
  std::int32_t Z;
  std::uint16_t intensity;
  std::uint8_t returns;  // return number bits 0-3, number of returns bits 4-7
  std::uint8_t flags;    // classification flags bits 0-3, scanner channel 4-5, scan direction 6, edge 7
  std::uint8_t classification;
  std::uint8_t user_data;
  std::int16_t scan_angle;
  std::uint16_t point_source_ID;
  std::int64_t gps_time;  // the double's bits
};
#pragma pack(pop)
static_assert(sizeof(point14_record) == 30, "the record is stored without padding");

// Slot m and level l of a (number of returns, return number) pair, both 0 to 15.
extern const std::uint8_t point14_return_map[16][16];
extern const std::uint8_t point14_return_level[16][16];

// The layers of POINT14 in the order of their sizes and bytes.
enum point14_layer : std::uint32_t {
  point14_layer_channel_returns_XY,
  point14_layer_Z,
  point14_layer_classification,
  point14_layer_flags,
  point14_layer_intensity,
  point14_layer_scan_angle,
  point14_layer_user_data,
  point14_layer_point_source,
  point14_layer_gps_time,
  point14_layers
};

// One scanner channel's last point, predictions and models. The integer
// coders belong to the coder of their layer.
template <class Coder>
struct POINT14v3context {
  explicit POINT14v3context(Coder* const* layer_coders);
  // Models reset, predictions and the GPS sequences started from `item`.
  void init(const point14_record& item, std::int32_t item_gps_time_change);

  point14_record last_item;
  std::int32_t gps_time_change = 0;  // whether the last point's time differed from its predecessor's
  std::uint16_t last_intensity[8];
  std::int32_t last_Z[8];
  Median5 last_x_diff_median5[12];
  Median5 last_y_diff_median5[12];
  // Up to four interleaved GPS time sequences.
  std::uint32_t last = 0;
  std::uint32_t next = 0;
  std::int64_t last_time[4];
  std::int32_t last_diff[4];
  std::int32_t extreme_counter[4];

  AcSymbolModelByByte changed_values;      // by the last point's return pattern
  AcSymbolModel scanner_channel;
  AcSymbolModelByByte number_of_returns;   // by the last number of returns
  AcSymbolModelByByte return_number;       // by the last return number
  AcSymbolModel return_number_gps_same;
  IntegerCoder dX;
  IntegerCoder dY;
  IntegerCoder Z;
  AcSymbolModelByByte classification;
  AcSymbolModelByByte flags;
  IntegerCoder intensity;
  IntegerCoder scan_angle;
  AcSymbolModelByByte user_data;
  IntegerCoder point_source_ID;
  AcSymbolModel gpstime_multi;
  AcSymbolModel gpstime_0diff;
  IntegerCoder gpstime;
};

class LASitemDecoderPOINT14v3 final : public LASitemDecoder {
 public:
  // `engine` carries the engine's stream; `version` is 3 (also for files of
  // version 2) or 4; `decompress_selective` names the layers to decode.
  LASitemDecoderPOINT14v3(AcDecoder& engine, std::uint32_t version, std::uint32_t decompress_selective);
  bool read_layer_sizes() override;
  bool init(std::uint8_t* item, std::uint32_t& context) override;
  void read(std::uint8_t* item, std::uint32_t& context) override;
  // The point as its 30 stored bytes, without going through the point's item.
  void read_record(std::uint8_t* record, std::uint32_t& context);

 private:
  using context_type = POINT14v3context<AcDecoder>;
  context_type& context_at(std::uint32_t channel);
  // Decodes the next point into the current context's last item. Inline:
  // read and read_record each take it whole, and no copy is left besides.
  inline const point14_record& decode_point(std::uint32_t& context);
  void read_gps_time(context_type& c, AcDecoder& dec);

  AcDecoder& engine;
  std::uint32_t version;
  layer_decoders layers;
  AcDecoder* layer_coders[point14_layers];
  std::unique_ptr<context_type> contexts[4];
  bool fresh[4] = {true, true, true, true};
  std::uint32_t current = 0;
};

class LASitemEncoderPOINT14v3 final : public LASitemEncoder {
 public:
  LASitemEncoderPOINT14v3(AcEncoder& engine, std::uint32_t version);
  bool init(const std::uint8_t* item, std::uint32_t& context) override;
  bool write(const std::uint8_t* item, std::uint32_t& context) override;
  // The point from its 30 stored bytes, without going through a point's item.
  void write_record(const std::uint8_t* record, std::uint32_t& context);
  bool write_layer_sizes() override;
  bool write_layers() override;

 private:
  using context_type = POINT14v3context<AcEncoder>;
  context_type& context_at(std::uint32_t channel);
  // Inline, as decode_point is.
  inline void encode_point(point14_record p, std::uint32_t& context);
  void write_gps_time(context_type& c, std::int64_t time);
  void write_full_gps_time(context_type& c, std::int64_t time);

  AcEncoder& engine;
  std::uint32_t version;
  layer_encoders layers;
  AcEncoder* layer_coders[point14_layers];
  std::unique_ptr<context_type> contexts[4];
  bool fresh[4] = {true, true, true, true};
  std::uint32_t current = 0;
};

}  // namespace tinrise
