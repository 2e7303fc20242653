// The layer kinds: each fixes its specialized header and its per-point codec,
// and the kinds without point data do their work when read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compress/las_item_codec_rgb12_v2.h"
#include "layers/las_layer.h"
#include "options/process/las_point_filter.h"
#include "options/process/las_point_transform.h"

namespace tinrise {

// Values packed least significant bit first into 32-bit little-endian words.
class LayerBitWriter {
 public:
  bool write(ByteStreamOut& stream, std::uint32_t value, std::uint32_t bits);
  bool flush(ByteStreamOut& stream);

 private:
  std::uint64_t pending = 0;
  std::uint32_t count = 0;
};

class LayerBitReader {
 public:
  // Throws stream_end_of_data when the stream ends.
  std::uint32_t read(ByteStreamIn& stream, std::uint32_t bits);

 private:
  std::uint64_t held = 0;
  std::uint32_t count = 0;
};

// The dictionary of distinct values of the raw kinds: a value already seen is
// coded by its position, a new one by the escape position and its own bits.
class LayerDictionary {
 public:
  static constexpr std::uint32_t capacity = 256;  // values have at most 8 bits
  explicit LayerDictionary(std::uint32_t max_value_bits = 8) : max_value_bits(max_value_bits) {}
  bool encode(LayerBitWriter& bits, ByteStreamOut& stream, std::uint32_t value);
  // The decoded value, or -1 for an index past the escape position.
  std::int32_t decode(LayerBitReader& bits, ByteStreamIn& stream);
  std::uint32_t length() const { return count; }
  std::uint32_t index_width() const { return width; }

 private:
  void append(std::uint32_t value);
  std::uint32_t max_value_bits;
  std::uint32_t values[capacity] = {};
  std::uint32_t count = 0;
  std::uint32_t width = 1;
};

// Symbol models created per context at the start and initialised the first
// time their context is used.
class LayerModelSet {
 public:
  void create(std::uint32_t contexts, std::uint32_t symbols, bool compress);
  AcSymbolModel& operator[](std::uint32_t context) {
    if (!fresh[context]) {
      models[context].init();
      fresh[context] = true;
    }
    return models[context];
  }

 private:
  std::vector<AcSymbolModel> models;
  std::vector<std::uint8_t> fresh;
};

class LASlayerHeader final : public LASlayer {
 public:
  bool encode_point(const LASpoint&, const LASpoint&) override { return true; }
  bool apply_to_point(LASpoint&) override { return true; }
};

// Base of the kinds whose data is coded with the arithmetic coder.
class LASlayerCompressed : public LASlayer {
 protected:
  bool start_encoding(ByteStreamOut& stream) override;
  bool finish_encoding() override;
  bool start_decoding(ByteStreamIn& stream) override;
  // Creates the models of the kind for one side.
  virtual void create_models(bool compress) = 0;
  std::unique_ptr<AcEncoder> encoder;
  std::unique_ptr<AcDecoder> decoder;
};

class LASlayerReplaceClassificationRaw final : public LASlayer {
 public:
  std::uint32_t max_value_bits = 8;
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;
  bool write_specialized_header(ByteStreamOut& stream) override;
  bool read_specialized_header(ByteStreamIn& stream) override;

 protected:
  bool start_encoding(ByteStreamOut& stream) override;
  bool finish_encoding() override;
  bool start_decoding(ByteStreamIn& stream) override;

 private:
  LayerDictionary dictionary;
  LayerBitWriter bit_writer;
  LayerBitReader bit_reader;
};

class LASlayerReplaceUserDataRaw final : public LASlayer {
 public:
  std::uint32_t few_values = 0;
  std::uint32_t max_value_bits = 8;
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;
  bool write_specialized_header(ByteStreamOut& stream) override;
  bool read_specialized_header(ByteStreamIn& stream) override;

 protected:
  bool start_encoding(ByteStreamOut& stream) override;
  bool finish_encoding() override;
  bool start_decoding(ByteStreamIn& stream) override;

 private:
  LayerDictionary dictionary;
  LayerBitWriter bit_writer;
  LayerBitReader bit_reader;
};

class LASlayerReplaceZRaw final : public LASlayer {
 public:
  std::uint32_t max_value_bits = 32;
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;
  bool write_specialized_header(ByteStreamOut& stream) override;
  bool read_specialized_header(ByteStreamIn& stream) override;
};

class LASlayerReplaceClassificationCompressed final : public LASlayerCompressed {
 public:
  std::vector<std::uint8_t> classifications;
  bool allow_unchanged = false;
  // An empty list stands for 0 to 31; false (with an error line) for a value above 255.
  bool set_classifications(const std::vector<std::uint32_t>& list, bool unchanged_allowed);
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;
  bool write_specialized_header(ByteStreamOut& stream) override;
  bool read_specialized_header(ByteStreamIn& stream) override;

 protected:
  void create_models(bool compress) override;

 private:
  std::uint32_t symbols() const {
    return static_cast<std::uint32_t>(classifications.size()) + (allow_unchanged ? 1 : 0);
  }
  LayerModelSet models;
  std::vector<AcBitModel> bit_models;
  std::uint32_t previous = 0;
};

class LASlayerReplaceFlag final : public LASlayerCompressed {
 public:
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;

 protected:
  void create_models(bool) override;

 private:
  std::uint32_t flag_of(const LASpoint& point) const;
  AcBitModel bit_models[8];
  std::uint32_t previous = 0;
};

class LASlayerReplaceUserDataCompressed final : public LASlayerCompressed {
 public:
  std::uint32_t min_value = 0;
  std::uint32_t max_value = 255;
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;
  bool write_specialized_header(ByteStreamOut& stream) override;
  bool read_specialized_header(ByteStreamIn& stream) override;

 protected:
  void create_models(bool compress) override;

 private:
  std::uint32_t symbols() const { return max_value - min_value + 1; }
  LayerModelSet models;
  std::uint32_t previous = 0;
};

// Bounds of the integer coordinates that a writing layer hands on to the header.
struct LayerBounds {
  std::int32_t min = 0, max = 0;
  bool seen = false;
  void add(std::int32_t value) {
    if (!seen) {
      min = max = value;
      seen = true;
    } else if (value > max) {
      max = value;
    } else if (value < min) {
      min = value;
    }
  }
};

class LASlayerReplaceZCompressed final : public LASlayerCompressed {
 public:
  LASlayerReplaceZCompressed() { modification_mask |= 0x400000; }
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;
  bool store_header_changes() override;

 protected:
  void create_models(bool compress) override;

 private:
  std::unique_ptr<IntegerCoder> coder;
  std::int32_t last_z[4] = {};
  LayerBounds bounds_z;
};

// Differences of X and Y, of Z, or of all three (by `fields`).
class LASlayerDifference final : public LASlayerCompressed {
 public:
  explicit LASlayerDifference(std::uint32_t difference_fields);
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;
  bool store_header_changes() override;

 protected:
  void create_models(bool compress) override;

 private:
  bool has_xy() const { return (fields & layer_fields_xy) != 0; }
  bool has_z() const { return (fields & layer_fields_z) != 0; }
  // The context of an axis (0 x, 1 y, 2 z) for a point of return kind k.
  std::uint32_t context(std::uint32_t axis, std::uint32_t k) const;
  std::unique_ptr<IntegerCoder> coder;
  std::int32_t last[12] = {};
  LayerBounds bounds[3];
};

class LASlayerDelete final : public LASlayerCompressed {
 public:
  LASlayerDelete() { modification_mask |= 0x703000; }
  LASpointInventory inventory;
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;
  bool point_is_deleted() const override { return deleted != 0; }
  bool store_header_changes() override;

 protected:
  void create_models(bool) override;

 private:
  AcBitModel bit_models[2];
  std::uint32_t previous = 0;
  std::uint32_t deleted = 0;
};

class LASlayerAddRGBRaw final : public LASlayer {
 public:
  std::uint8_t lower_byte_zero = 0;  // stored only; the data keeps both bytes
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;
  bool write_specialized_header(ByteStreamOut& stream) override;
  bool read_specialized_header(ByteStreamIn& stream) override;
};

// Colours coded as the point records code them, or one byte per channel.
class LASlayerAddRGBCompressed final : public LASlayerCompressed {
 public:
  std::uint8_t uses_both_bytes = 1;
  std::uint8_t uses_lower_byte = 0;
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;
  bool prepare_point(LASheader* point_header, LASpoint* point) override;
  bool write_specialized_header(ByteStreamOut& stream) override;
  bool read_specialized_header(ByteStreamIn& stream) override;

 protected:
  void create_models(bool compress) override;

 private:
  std::unique_ptr<RGB12v2models<AcEncoder>> encoder_models;
  std::unique_ptr<RGB12v2models<AcDecoder>> decoder_models;
  LayerModelSet mask_model;   // 16 symbols: which bytes changed, and whether they differ
  LayerModelSet byte_models;  // 1 to 3 red, green, blue (0 unused)
  std::uint8_t previous[3] = {};
};

// Points added after the last point of the point file: the point file's
// count, the total, then the POINT10 bytes (and GPS time) of each added point.
class LASlayerAppend final : public LASlayer {
 public:
  LASlayerAppend() { modification_mask |= 0x703000; }
  LASpointInventory inventory;
  std::int64_t number_of_points = 0;  // of the point file
  std::int64_t total = 0;             // including the appended ones
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  // Before the point file is exhausted nothing changes; then each call fills
  // the point from the next record, and false means no record is left.
  bool apply_to_point(LASpoint& point) override;
  bool store_header_changes() override;

 protected:
  bool start_encoding(ByteStreamOut& stream) override;
  bool finish_encoding() override;
  bool start_decoding(ByteStreamIn& stream) override;

 private:
  std::int64_t counter = 0;
  std::int64_t data_start = 0;
};

// Filter and transform layers: the option text of the run.
class LASlayerOptions : public LASlayer {
 public:
  std::string options;
  bool write_specialized_header(ByteStreamOut& stream) override;
  bool read_specialized_header(ByteStreamIn& stream) override;
};

// Marks the points that the filter of its option text drops as deleted.
class LASlayerFilter final : public LASlayerOptions {
 public:
  LASlayerFilter() { modification_mask |= 0x703000; }
  LASpointInventory inventory;
  bool init_reading(ByteStreamIn* stream) override;
  bool init_writing(ByteStreamOut* stream) override;
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;
  bool store_header_changes() override;

 private:
  bool build_filter();
  std::unique_ptr<LASpointFilter> filter;
};

// Transforms every point by its option text; with "-filtered_transform" only
// the points that the text's filter selects.
class LASlayerTransform final : public LASlayerOptions {
 public:
  LASlayerTransform() { modification_mask |= 0x702000; }
  LASpointInventory inventory;
  bool init_reading(ByteStreamIn* stream) override;
  bool init_writing(ByteStreamOut* stream) override;
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;
  bool store_header_changes() override;

 private:
  bool build_transform();
  std::unique_ptr<LASpointTransform> transform;
};

// Adds or replaces a variable-length record of the header when read; it has
// no point data.
class LASlayerAddVLR final : public LASlayer {
 public:
  char user_id[16] = {};
  std::uint16_t record_id = 0;
  std::vector<std::uint8_t> data;
  bool init_reading(ByteStreamIn* stream) override;
  bool encode_point(const LASpoint&, const LASpoint&) override { return true; }
  bool apply_to_point(LASpoint&) override { return true; }
  bool write_specialized_header(ByteStreamOut& stream) override;
  bool read_specialized_header(ByteStreamIn& stream) override;
};

// The LAS 1.4 attributes that legacy fields cannot hold: scan angle, return
// byte, classification, scanner channel and overlap.
class LASlayerReplaceExtended final : public LASlayerCompressed {
 public:
  bool encode_point(const LASpoint& point, const LASpoint& read_point) override;
  bool apply_to_point(LASpoint& point) override;
  bool prepare_point(LASheader* point_header, LASpoint* point) override;
  bool write_specialized_header(ByteStreamOut& stream) override;
  bool read_specialized_header(ByteStreamIn& stream) override;

 protected:
  void create_models(bool compress) override;

 private:
  std::unique_ptr<IntegerCoder> scan_angle;
  std::unique_ptr<AcSymbolModel> return_byte;
  std::unique_ptr<AcSymbolModel> classification;
  std::unique_ptr<AcSymbolModel> channel_overlap;
};

}  // namespace tinrise
