// The point sink that records a tool's changes to one input file as layers of
// its LAY file instead of writing a new point file: used by the height pass
// with -olay. The input's filter and transform become the first layers, so
// that reading the input with its LAY file gives what the tool wrote.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "las/core/bytestream_file.h"
#include "las/io/las_reader.h"
#include "las/io/las_writer.h"
#include "layers/las_layer.h"

namespace tinrise {

class LASlayerWriter final : public LASwriter {
 public:
  // `header` (not owned) receives the layers' bounds and counts and is where
  // their header modifications are written from.
  explicit LASlayerWriter(LASheader* header) : header(header) {}
  ~LASlayerWriter() override;

  // Registration, before open. Values follow each kind: see the definitions.
  bool replace_field(const char* field, std::uint32_t flags, const std::string& description,
                     const std::vector<std::uint32_t>& values = {});
  bool difference_field(const char* field, std::uint32_t flags, const std::string& description);
  bool transform_points(const std::string& options, std::uint32_t flags, const std::string& description);
  bool filter_points(const std::string& options, std::uint32_t flags, const std::string& description);
  bool delete_points(std::uint32_t flags, const std::string& description,
                     const std::vector<std::uint32_t>& values = {});

  // Where the LAY file goes; empty for beside the point file.
  void set_layer_directory(const std::string& directory) { layer_directory = directory; }
  // Starts the LAY file of `file_name` (or, with `append`, adds to the one
  // there) for the points `reader` delivers; the reader's current point is
  // the point as read that every put_point is compared with.
  bool open(const char* file_name, LASreader* reader, bool append, bool buffer_all = false,
            std::uint32_t io_buffer_size = 65536);

  // The modified point; the reader's current point is the point as read.
  bool put_point(const LASpoint& point) override;
  bool chunk() override { return true; }
  bool patch_header(const LASheader* header, bool use_inventory = false, bool update_extra_bytes = false) override;
  std::int64_t close(bool update_point_count = true) override;
  bool has_failed() const override { return failed; }

  // Gives up an opened writer whose run failed: a LAY file it created is
  // removed, one it appended to keeps only the layers it had.
  void discard();

  const std::string& get_lay_file_name() const { return lay_name; }
  std::size_t layer_count() const { return layers.size(); }

 private:
  bool registration_closed(const char* operation) const;
  bool add_layer(std::unique_ptr<LASlayer> layer, std::uint32_t flags, const std::string& description);
  // A filter or transform layer holding option text.
  bool add_options_layer(std::uint32_t type, const std::string& options, std::uint32_t flags,
                         const std::string& description);
  void close_file();

  LASheader* header;
  std::FILE* file = nullptr;
  std::unique_ptr<ByteStreamInOutFile> stream;
  std::int64_t start_of_layers = 0;
  std::vector<std::unique_ptr<LASlayer>> layers;
  std::uint32_t existing_layers = 0;
  std::string layer_directory;
  std::string lay_name;
  const LASpoint* read_point = nullptr;
  bool opened = false;
  bool created = false;
  bool count_known = true;
  bool failed = false;
};

}  // namespace tinrise
