// Reading a point file through its LAY file: the header check, loading the
// layers (each with its own read position in the file, since all of them are
// decoded together point by point) and applying them to every point.
#include "layers/las_layered_reader.h"

#include <cinttypes>
#include <cstring>

namespace tinrise {

namespace {

// Keeps an area query between its reader and the layered reader; it reads
// nothing itself.
class AreaHolder final : public LASreader {
 public:
  int format_code() const override { return 0; }
  bool seek(std::int64_t) override { return false; }
  ByteStreamIn* source_stream() const override { return nullptr; }
  void close(bool) override {}

 protected:
  bool read_record() override { return false; }
};

}  // namespace

LASlayeredReader::LoadedLayer::LoadedLayer(LoadedLayer&& other) noexcept
    : file(other.file), stream(std::move(other.stream)), layer(std::move(other.layer)) {
  other.file = nullptr;
}

LASlayeredReader::LoadedLayer::~LoadedLayer() {
  if (layer) layer->done_reading();
  layer.reset();
  stream.reset();  // puts the file position back, so before the file closes
  if (file) std::fclose(file);
}

LASlayeredReader::~LASlayeredReader() {
  unload_layers();
  close_lay_file();
  if (inner) inner->close();
}

void LASlayeredReader::unload_layers() { loaded.clear(); }

void LASlayeredReader::close_lay_file() {
  stream.reset();
  if (file) std::fclose(file);
  file = nullptr;
}

bool LASlayeredReader::open(const char* file_name, std::unique_ptr<LASreader>& inner_reader,
                            std::uint32_t io_buffer_size) {
  if (!inner_reader) {
    std::fprintf(stderr, "ERROR: LASreader pointer is zero\n");
    return false;
  }
  if (file_name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  unload_layers();
  close_lay_file();
  lay_name = lay_file_name(file_name, layer_directory);
  buffer_size = io_buffer_size;
  file = open_binary_file(lay_name.c_str(), FileAccess::read, static_cast<int>(io_buffer_size));
  if (file == nullptr) {
    std::fprintf(stderr, "ERROR: cannot open file '%s'\n", lay_name.c_str());
    lay_name.clear();
    return false;
  }
  stream = std::make_unique<ByteStreamInFile>(file);
  if (!read_lay_file_header(*stream, inner_reader->header, LAYheaderCheck::reader, lay)) {
    std::fprintf(stderr, "ERROR: reading and checking LAY header\n");
    close_lay_file();
    return false;
  }
  start_of_layers = stream->tell();
  // Every layer must lie inside the file: sizes from the file are checked
  // against this before anything is read or allocated for them.
  if (!stream->seek_from_end(0)) {
    std::fprintf(stderr, "ERROR: cannot find the end of '%s'\n", lay_name.c_str());
    close_lay_file();
    return false;
  }
  file_size = stream->tell();
  if (!stream->seek(start_of_layers)) {
    std::fprintf(stderr, "ERROR: cannot seek to the layers of '%s'\n", lay_name.c_str());
    close_lay_file();
    return false;
  }

  // The header as the point file has it (with its own bounding box, not that
  // of an area query), so that the area query can move here.
  header = inner_reader->header;
  inner_reader->get_input_bounding_box(header.min_x, header.min_y, header.max_x, header.max_y);
  header.compressor_config.reset();
  // The area query waits for the layers: whether it meets the points at all
  // is judged by the bounding box they give.
  inside_clear();
  pending_area.reset();
  if (inner_reader->get_inside()) {
    pending_area = std::make_unique<AreaHolder>();
    inner_reader->copy_area_query(*pending_area);
  }
  inner_reader->inside_clear();
  attach_filter(inner_reader->get_filter());
  attach_transform(inner_reader->get_transform());
  inner_reader->attach_filter(nullptr);
  inner_reader->attach_transform(nullptr);

  point.init(&header, header.point_data_format & 0x3F, header.point_data_record_length, &header);
  point_count = header.number_of_point_records ? header.number_of_point_records
                                                : static_cast<std::int64_t>(header.extended_number_of_point_records);
  points_done = 0;
  failed = false;
  inner_exhausted = false;
  inner = std::move(inner_reader);
  return true;
}

void LASlayeredReader::apply_pending_area() {
  if (!pending_area) return;
  pending_area->copy_area_query(*this);
  pending_area.reset();
}

bool LASlayeredReader::load_layers(std::int32_t n) {
  if (lay.num_layers == 0) {
    apply_pending_area();
    return true;
  }
  std::uint32_t count = 0;
  if (n > 0) {
    count = static_cast<std::uint32_t>(n) < lay.num_layers ? static_cast<std::uint32_t>(n) : lay.num_layers;
  } else if (n < 0) {
    const std::uint64_t keep_back = static_cast<std::uint64_t>(-static_cast<std::int64_t>(n));
    count = keep_back >= lay.num_layers ? 0 : static_cast<std::uint32_t>(lay.num_layers - keep_back);
  }
  if (count == 0) {
    apply_pending_area();
    return true;
  }
  unload_layers();
  if (!stream || !stream->seek(start_of_layers)) {
    std::fprintf(stderr, "ERROR: loading LASlayer %u of %u\n", 1u, count);
    return false;
  }
  std::int64_t position = start_of_layers;
  for (std::uint32_t i = 0; i < count; i++) {
    LoadedLayer entry;
    ByteStreamIn* in = stream.get();
    if (i > 0) {
      entry.file = open_binary_file(lay_name.c_str(), FileAccess::read, static_cast<int>(buffer_size));
      if (entry.file == nullptr) {
        std::fprintf(stderr, "ERROR: cannot open file '%s'\n", lay_name.c_str());
        unload_layers();
        return false;
      }
      // A layer's data is a small part of the file: a modest read block.
      entry.stream = std::make_unique<ByteStreamInFile>(entry.file, buffer_size ? buffer_size : 65536);
      if (!entry.stream->seek(position)) {
        std::fprintf(stderr, "ERROR: creating ByteStreamIn stream\n");
        unload_layers();
        return false;
      }
      in = entry.stream.get();
    }
    entry.layer = read_layer(*in, &header);
    if (!entry.layer) {
      std::fprintf(stderr, "ERROR: loading LASlayer %u of %u\n", i + 1, count);
      unload_layers();
      return false;
    }
    const LASlayer& layer = *entry.layer;
    // A record that claims more bytes than the file holds, or whose headers
    // already run past its own end, belongs to a truncated or damaged file.
    if (layer.size > file_size - layer.start_position || in->tell() > layer.start_position + layer.size) {
      std::fprintf(stderr, "ERROR: layer %u of %u of '%s' has size %" PRId64 " but the file ends after %" PRId64
                   " bytes\n", i + 1, count, lay_name.c_str(), layer.size, file_size);
      std::fprintf(stderr, "ERROR: loading LASlayer %u of %u\n", i + 1, count);
      unload_layers();
      return false;
    }
    if (!entry.layer->init_reading(in)) {
      std::fprintf(stderr, "ERROR: initializing LASlayer %u of %u\n", i + 1, count);
      unload_layers();
      return false;
    }
    if (!entry.layer->prepare_point(&header, &point)) {
      std::fprintf(stderr, "ERROR: updating LASpoint for LASlayer %u of %u\n", i + 1, count);
      unload_layers();
      return false;
    }
    position = layer.start_position + layer.size;
    loaded.push_back(std::move(entry));
  }
  // The header now describes the changed file, counts included.
  point_count = header.number_of_point_records ? header.number_of_point_records
                                                : static_cast<std::int64_t>(header.extended_number_of_point_records);
  apply_pending_area();
  return true;
}

std::int64_t LASlayeredReader::layer_end_position(std::uint32_t i) const {
  if (i >= loaded.size()) return -1;
  return loaded[i].layer->start_position + loaded[i].layer->size;
}

std::unique_ptr<LASreader> LASlayeredReader::release_inner() {
  unload_layers();
  close_lay_file();
  if (inner) {
    if (pending_area) {
      pending_area->copy_area_query(*inner);
      pending_area.reset();
    } else {
      copy_area_query(*inner);
    }
    inner->attach_filter(get_filter());
    inner->attach_transform(get_transform());
    inside_clear();
    attach_filter(nullptr);
    attach_transform(nullptr);
  }
  return std::move(inner);
}

void LASlayeredReader::close(bool close_stream) {
  if (inner) inner->close(close_stream);
  unload_layers();
  close_lay_file();
}

bool LASlayeredReader::apply_layers(std::size_t first) {
  for (std::size_t i = first; i < loaded.size(); i++) {
    if (!loaded[i].layer->apply_to_point(point)) return false;
    if (point.deleted_flag) return true;
  }
  return true;
}

bool LASlayeredReader::read_record() {
  if (!inner) return false;
  try {
    while (true) {
      std::size_t first = 0;
      if (!inner_exhausted && inner->next_point()) {
        point = inner->point;
      } else {
        if (inner->read_failed()) {
          failed = true;
          return false;
        }
        inner_exhausted = true;
        // Past the point file's last point, the append layers deliver theirs
        // in file order.
        point.deleted_flag = 0;
        bool appended = false;
        for (; first < loaded.size() && !appended; first++) {
          if (loaded[first].layer->type == layer_type_append) appended = loaded[first].layer->apply_to_point(point);
        }
        if (!appended) return false;
      }
      if (!apply_layers(first)) {
        std::fprintf(stderr, "ERROR: applying the layers of '%s' to point %" PRId64 "\n", lay_name.c_str(),
                     points_done + 1);
        failed = true;
        return false;
      }
      if (point.deleted_flag) continue;
      points_done++;
      return true;
    }
  } catch (int) {
    // A layer whose data ends early or decodes to nonsense: the points would
    // not be those the layers recorded, so reading stops with the failure.
    std::fprintf(stderr, "ERROR: the layer data of '%s' ends early or is damaged (at point %" PRId64 ")\n",
                 lay_name.c_str(), points_done + 1);
    failed = true;
    return false;
  }
}

}  // namespace tinrise
