// One file (a tile) together with the points of neighbouring files that lie
// within a buffer distance around it: a TIN built from them is right up to
// the tile's edges. The tile's points come first, then the buffer points.
// Only the neighbours' points inside the buffer are held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "las/io/las_reader.h"
#include "las/io/las_writer.h"

namespace tinrise {

class LASreaderFactory;

class LASreaderBuffered final : public LASreader {
 public:
  // The opener opens the tile and the neighbours and must outlive this reader.
  explicit LASreaderBuffered(LASreaderFactory& opener);
  ~LASreaderBuffered() override;

  void set_buffer_size(float size) { buffer_size = size; }
  // Without the line that counts the buffer points.
  void set_quiet(bool value) { quiet = value; }
  void set_file_name(const char* name) { tile_name = name ? name : ""; }
  void add_neighbor_file_name(const char* name) { neighbor_names.emplace_back(name); }

  bool open();
  // Starts again with the tile's first point; the buffer stays.
  bool reopen();
  // Drops the buffer points: from now on only the tile's own points are
  // read, under the tile's own header.
  void remove_buffer();
  std::int64_t buffer_point_count() const { return buffered; }

  int format_code() const override { return tile_format; }
  void attach_filter(LASpointFilter* filter) override;
  void attach_transform(LASpointTransform* transform) override;
  bool seek(std::int64_t) override { return false; }
  ByteStreamIn* source_stream() const override { return tile ? tile->source_stream() : nullptr; }
  void close(bool close_stream = true) override;

 protected:
  bool read_record() override;

 private:
  static constexpr std::int64_t block_points = 10000;
  bool open_tile();
  bool load_buffer();
  // Adds the points of the named neighbours inside the rectangle to the
  // buffer, their counts by return and their box. False after a message.
  bool read_neighbors(const std::vector<std::string>& names, double min_x, double min_y, double max_x, double max_y,
                      std::int64_t by_return[16], LASpointInventory& box);
  // The point's items in their stored layout and back.
  // False when memory for another block of buffer points runs out.
  bool store_point();
  void load_point(std::int64_t index);

  LASreaderFactory& opener;
  float buffer_size = 0.0f;
  bool quiet = false;
  std::string tile_name;
  std::vector<std::string> neighbor_names;
  int tile_format = 0;
  // Lent to the tile's and the neighbours' readers; kept out of the base
  // reader so that the area query here does not filter the points again.
  LASpointFilter* tile_filter = nullptr;
  LASpointTransform* tile_transform = nullptr;
  std::unique_ptr<LASreader> tile;
  LASheader tile_header;              // the tile's own header, for remove_buffer
  LAScoordinateQuantizer tile_quantizer;  // the quantization buffer points are kept in
  bool requantize = false;            // the header's quantization was changed to fit the buffer
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
  std::int64_t buffered = 0;
  std::int64_t delivered = 0;
};

}  // namespace tinrise
