// A reader of a point file with the layers of its LAY file applied: it sits on
// an opened reader of the point file and delivers the points (and the header)
// as if the recorded changes had been written into the file. Created by the
// tool for every input read with -ilay; the layer writer recognises it when
// it appends to the same LAY file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "las/core/bytestream_file.h"
#include "las/io/las_reader.h"
#include "layers/las_layer.h"
#include "layers/lay_file_header.h"

namespace tinrise {

class LASlayeredReader final : public LASreader {
 public:
  LASlayeredReader() = default;
  ~LASlayeredReader() override;

  // Where the LAY file lies; empty for beside the point file.
  void set_layer_directory(const std::string& directory) { layer_directory = directory; }
  // Opens the LAY file of `file_name` and checks its header against the
  // inner reader's. On success the layered reader owns `inner` (and has taken
  // over its header, area query, filter and transform); on failure `inner`
  // stays with the caller, untouched.
  bool open(const char* file_name, std::unique_ptr<LASreader>& inner, std::uint32_t io_buffer_size);
  // n > 0 loads the first n layers, n < 0 all but the last -n, 0 none. On
  // failure the layered reader gives its inner reader back (`release_inner`).
  bool load_layers(std::int32_t n);
  // The end (start_position + size) of loaded layer i, or -1.
  std::int64_t layer_end_position(std::uint32_t i) const;
  // Hands the inner reader back with its area query, filter and transform.
  std::unique_ptr<LASreader> release_inner();

  const LASreader* inner_reader() const { return inner.get(); }
  const std::string& get_lay_file_name() const { return lay_name; }
  std::uint32_t get_num_layers() const { return lay.num_layers; }
  std::uint32_t get_loaded_layers() const { return static_cast<std::uint32_t>(loaded.size()); }
  const LASlayer& layer(std::uint32_t i) const { return *loaded[i].layer; }

  int format_code() const override { return inner ? inner->format_code() : 0; }
  bool has_layers() const override { return true; }
  bool seek(std::int64_t) override { return false; }
  ByteStreamIn* source_stream() const override { return nullptr; }
  void close(bool close_stream = true) override;

 protected:
  bool read_record() override;

 private:
  // One loaded layer and, for every layer after the first, the view of the
  // LAY file it reads from. Members go in reverse: layer, stream, file.
  struct LoadedLayer {
    std::FILE* file = nullptr;
    std::unique_ptr<ByteStreamInFile> stream;
    std::unique_ptr<LASlayer> layer;
    LoadedLayer() = default;
    LoadedLayer(LoadedLayer&&) noexcept;
    LoadedLayer& operator=(LoadedLayer&&) = delete;
    ~LoadedLayer();
  };
  void unload_layers();
  // Sets the point file's area query here, once the layers are loaded.
  void apply_pending_area();
  void close_lay_file();
  // Applies layers from `first` on; false when the point was deleted.
  bool apply_layers(std::size_t first);

  std::unique_ptr<LASreader> inner;
  std::unique_ptr<LASreader> pending_area;  // holds the point file's area query until the layers are loaded
  std::FILE* file = nullptr;
  std::unique_ptr<ByteStreamInFile> stream;
  std::int64_t start_of_layers = 0;
  std::int64_t file_size = 0;
  LAYfileHeader lay;
  std::vector<LoadedLayer> loaded;
  std::string lay_name;
  std::string layer_directory;
  std::uint32_t buffer_size = 65536;
  bool inner_exhausted = false;
};

}  // namespace tinrise
