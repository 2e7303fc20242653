// Recording a run's changes as layers: registering the kinds of change,
// starting a LAY file or reopening one to append, handing every point to the
// layers, and closing with sizes, header changes and the layer count patched.
#include "layers/las_layer_writer.h"

#include <unistd.h>

#include <cinttypes>
#include <cstring>

#include "layers/las_layer_kinds.h"
#include "layers/las_layered_reader.h"
#include "layers/lay_file_header.h"
#include "options/process/las_point_filter.h"
#include "options/process/las_point_transform.h"

namespace tinrise {

namespace {

// Adds the k classes that follow values[at] (the count k) to the ignored ones.
void add_ignored(LASlayer& layer, const std::vector<std::uint32_t>& values, std::size_t at) {
  // Reads a count k at values[at] and then up to k classes after it; for example values {2, 7, 9}
  // with at 0 ignores classes 7 and 9, and a count larger than what remains stops at the end of
  // the list.
  if (at >= values.size()) return;
  const std::size_t k = values[at];
  for (std::size_t i = 0; i < k && at + 1 + i < values.size(); i++) layer.add_ignored_classification(values[at + 1 + i]);
}

}  // namespace

// close() already sets file to null, so close_file() after it only has work left when open() never
// succeeded or discard() was skipped.
LASlayerWriter::~LASlayerWriter() {
  if (opened) close();
  close_file();
}

void LASlayerWriter::close_file() {
  // The stream wraps the FILE*, so it is released before the file is closed.
  stream.reset();
  if (file) std::fclose(file);
  file = nullptr;
}

bool LASlayerWriter::registration_closed(const char* operation) const {
  // Returns true, meaning "refuse", so every registering method bails out once open() has run; the
  // layer list is fixed from then on.
  if (!opened) return false;
  std::fprintf(stderr, "ERROR: cannot call %s() after open()\n", operation);
  return true;
}

bool LASlayerWriter::add_layer(std::unique_ptr<LASlayer> layer, std::uint32_t flags, const std::string& description) {
  // Flags are OR'd in, keeping any modification bits the kind's constructor set, such as the ones
  // delete, filter and transform layers add.
  layer->modification_mask |= flags;
  layer->set_description(description);
  // Every layer shares the writer's header pointer; it may still be null here and is checked only
  // in open().
  layer->header = header;
  layers.push_back(std::move(layer));
  return true;
}

// For classification, values are n, then n classes, then an allow-unchanged flag, then an ignored
// count and its classes; {2, 3, 5, 1, 1, 7} gives the list {3, 5}, unchanged allowed and class 7
// ignored.
bool LASlayerWriter::replace_field(const char* field, std::uint32_t flags, const std::string& description,
                                   const std::vector<std::uint32_t>& values) {
  if (registration_closed("replace_field")) return false;
  const std::string name = field ? field : "";
  std::unique_ptr<LASlayer> layer;
  if (name == "classification") {
    auto kind = create_layer(layer_type_replace, layer_fields_classification, layer_compression_pointwise);
    // The cast relies on create_layer returning the classification kind for this type, field and
    // compression.
    auto& replace = static_cast<LASlayerReplaceClassificationCompressed&>(*kind);
    std::vector<std::uint32_t> list;
    bool allow_unchanged = false;
    if (!values.empty()) {
      const std::size_t n = values[0];
      for (std::size_t i = 0; i < n && 1 + i < values.size(); i++) list.push_back(values[1 + i]);
      // An empty list means 0 to 31 to the layer: an explicit empty list stays empty.
      if (n == 0) list.clear();
      if (1 + n < values.size()) allow_unchanged = values[1 + n] != 0;
      add_ignored(*kind, values, 2 + n);
    }
    // set_classifications rejects classes above 255, and the whole call then fails before any
    // layer is added.
    if (!replace.set_classifications(list, allow_unchanged)) return false;
    layer = std::move(kind);
  } else if (name == "user_data") {
    layer = create_layer(layer_type_replace, layer_fields_user_data, layer_compression_pointwise);
    auto& replace = static_cast<LASlayerReplaceUserDataCompressed&>(*layer);
    if (!values.empty()) {
      // Both bounds are cut to 8 bits, so 300 becomes 44; with only one value the range runs up to
      // 255, and {10, 20, 1, 5} codes 10 to 20 and ignores class 5.
      replace.min_value = values[0] & 255;
      replace.max_value = values.size() > 1 ? values[1] & 255 : 255;
      // A range with min above max would leave no symbols for the layer's models, so it is refused
      // here.
      if (replace.max_value < replace.min_value) {
        std::fprintf(stderr, "ERROR: user data range %u to %u is empty\n", replace.min_value, replace.max_value);
        return false;
      }
      add_ignored(*layer, values, 2);
    }
  } else if (name == "Z") {
    layer = create_layer(layer_type_replace, layer_fields_z, layer_compression_pointwise);
  } else if (name == "withheld_flag" || name == "synthetic_flag" || name == "keypoint_flag" || name == "overlap_flag") {
    const std::uint32_t fields = name == "withheld_flag"    ? layer_fields_withheld_flag
                                 : name == "synthetic_flag" ? layer_fields_synthetic_flag
                                 : name == "keypoint_flag"  ? layer_fields_keypoint_flag
                                                            : layer_fields_overlap_flag;
    layer = create_layer(layer_type_replace, fields, layer_compression_pointwise);
    // For the flags the ignored list starts at index 0 and is read only when at least a count and
    // one class are given.
    if (values.size() >= 2) add_ignored(*layer, values, 0);
  } else if (name == "extended LAS 1.4 attributes") {
    layer = create_layer(layer_type_replace, layer_fields_extended, layer_compression_pointwise);
  } else {
    std::fprintf(stderr, "ERROR: changing field '%s' not supported.\n", name.c_str());
    return false;
  }
  if (!add_layer(std::move(layer), flags, description)) {
    std::fprintf(stderr, "ERROR: adding layer[%d] replace '%s'\n", static_cast<int>(layers.size()), name.c_str());
    return false;
  }
  return true;
}

bool LASlayerWriter::difference_field(const char* field, std::uint32_t flags, const std::string& description) {
  if (registration_closed("difference_field")) return false;
  const std::string name = field ? field : "";
  // Only "XY", "Z" and "XYZ" map to difference fields; anything else, including a null name,
  // yields 0 and is refused.
  const std::uint32_t fields = name == "XY" ? layer_fields_xy : name == "Z" ? layer_fields_z : name == "XYZ" ? layer_fields_xyz : 0;
  if (fields == 0) {
    std::fprintf(stderr, "ERROR: changing field '%s' not supported.\n", name.c_str());
    return false;
  }
  if (!add_layer(create_layer(layer_type_diff, fields, layer_compression_pointwise), flags, description)) {
    std::fprintf(stderr, "ERROR: adding layer[%d] difference '%s'\n", static_cast<int>(layers.size()), name.c_str());
    return false;
  }
  return true;
}

bool LASlayerWriter::add_options_layer(std::uint32_t type, const std::string& options, std::uint32_t flags,
                                       const std::string& description) {
  const char* operation = type == layer_type_filter ? "filter_points" : "transform_points";
  if (registration_closed(operation)) return false;
  // Filter and transform layers keep no per-point coded data, only their option text, hence no
  // compression.
  auto layer = create_layer(type, layer_fields_all, layer_compression_none);
  static_cast<LASlayerOptions&>(*layer).options = options;
  if (!add_layer(std::move(layer), flags, description)) {
    std::fprintf(stderr, "ERROR: adding layer[%d] %s\n", static_cast<int>(layers.size()), operation);
    return false;
  }
  return true;
}

bool LASlayerWriter::transform_points(const std::string& options, std::uint32_t flags,
                                      const std::string& description) {
  return add_options_layer(layer_type_transform, options, flags, description);
}

bool LASlayerWriter::filter_points(const std::string& options, std::uint32_t flags, const std::string& description) {
  return add_options_layer(layer_type_filter, options, flags, description);
}

bool LASlayerWriter::delete_points(std::uint32_t flags, const std::string& description,
                                   const std::vector<std::uint32_t>& values) {
  if (registration_closed("delete_points")) return false;
  auto layer = create_layer(layer_type_delete, layer_fields_all, layer_compression_pointwise);
  // Same layout as for the flags: a count at index 0 followed by the ignored classes.
  if (values.size() >= 2) add_ignored(*layer, values, 0);
  if (!add_layer(std::move(layer), flags, description)) {
    std::fprintf(stderr, "ERROR: adding layer[%d] delete_points\n", static_cast<int>(layers.size()));
    return false;
  }
  return true;
}

bool LASlayerWriter::open(const char* file_name, LASreader* reader, bool append, bool buffer_all,
                          std::uint32_t io_buffer_size) {
  if (reader == nullptr) {
    std::fprintf(stderr, "ERROR: LASreader pointer is zero\n");
    return false;
  }
  if (file_name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  if (header == nullptr) {
    std::fprintf(stderr, "ERROR: header pointer is zero\n");
    return false;
  }
  // The reader's own filter and transform go first: the points the tool saw
  // had passed them.
  std::vector<std::unique_ptr<LASlayer>> front;
  // The reader's filter or transform becomes a layer whose option text and description are both
  // its echo, so a later reader can rebuild it.
  auto add_front = [&front](std::uint32_t type, const std::string& echo) {
    auto layer = create_layer(type, layer_fields_all, layer_compression_none);
    static_cast<LASlayerOptions&>(*layer).options = echo;
    layer->set_description(echo);
    front.push_back(std::move(layer));
  };
  if (const LASpointFilter* filter = reader->get_filter()) add_front(layer_type_filter, filter->echo());
  if (const LASpointTransform* transform = reader->get_transform()) add_front(layer_type_transform, transform->echo());
  for (auto& layer : front) layer->header = header;
  // Inserted before the registered layers, keeping filter then transform order ahead of them.
  layers.insert(layers.begin(), std::make_move_iterator(front.begin()), std::make_move_iterator(front.end()));
  // Layers that change which points there are also change the LAS 1.4 counts,
  // which only the extended fields hold for the newer point types.
  if (header->version_minor >= 4) {
    for (auto& layer : layers) {
      // Bit 0x1000 brings in 0x4000000 and bit 0x2000 brings in 0x8000000, only for LAS 1.4
      // headers.
      if (layer->modification_mask & 0x1000) layer->modification_mask |= 0x4000000;
      if (layer->modification_mask & 0x2000) layer->modification_mask |= 0x8000000;
    }
  }

  lay_name = lay_file_name(file_name, layer_directory);
  if (append) {
    file = std::fopen(lay_name.c_str(), "rb+");
    // Appending to a LAY file that cannot be opened falls back to creating a new one.
    if (file == nullptr) append = false;
  }
  if (file == nullptr) file = std::fopen(lay_name.c_str(), "wb+");
  created = false;
  if (file == nullptr) {
    std::fprintf(stderr, "ERROR: cannot open file '%s'\n", lay_name.c_str());
    return false;
  }
  // A failed setvbuf only costs buffering, so it is reported as a warning.
  if (std::setvbuf(file, nullptr, _IOFBF, io_buffer_size) != 0) {
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %u\n", io_buffer_size);
  }
  stream = std::make_unique<ByteStreamInOutFile>(file);

  if (append) {
    const auto* layered = reader->has_layers() ? dynamic_cast<const LASlayeredReader*>(reader) : nullptr;
    // A layered reader's own header already carries the layers' changes, so the LAY header is
    // checked against the header of the point file underneath.
    const LASheader& point_header =
        layered && layered->inner_reader() ? layered->inner_reader()->header : reader->header;
    LAYfileHeader lay;
    if (!stream->seek(0) || !read_lay_file_header(*stream, point_header, LAYheaderCheck::writer, lay)) {
      std::fprintf(stderr, "ERROR: checking LAY header(s)\n");
      close_file();
      return false;
    }
    bool placed = false;
    if (layered) {
      // Only layers the reader actually loaded are kept; with none loaded, the end is the current
      // position right after the LAY header just read.
      existing_layers = layered->get_loaded_layers();
      const std::int64_t end =
          existing_layers ? layered->layer_end_position(existing_layers - 1) : static_cast<std::int64_t>(stream->tell());
      // Layers the reader did not load are replaced: the file ends where
      // the new layers will, so every layer starts where the one before ends.
      placed = end >= 0 && stream->seek(end) && std::fflush(file) == 0 && ftruncate(fileno(file), end) == 0;
    } else {
      existing_layers = lay.num_layers;
      // Without a layered reader every layer in the file is kept and the new ones go after the
      // last byte.
      placed = stream->seek_from_end(0);
    }
    if (!placed) {
      std::fprintf(stderr, "ERROR: cannot seek to the end of the layers of '%s'\n", lay_name.c_str());
      close_file();
      return false;
    }
  } else {
    existing_layers = 0;
    // Marks the file as this writer's own, so discard() deletes it instead of truncating it.
    created = true;
    if (!write_lay_file_header(*stream, reader->header, 0)) {
      std::fprintf(stderr, "ERROR: writing LAY header\n");
      close_file();
      return false;
    }
  }
  // New layers start here; discard() truncates back to it and close() measures the written bytes
  // from it.
  start_of_layers = stream->tell();

  quantizer = reader->header;
  // A legacy count of 0 falls back to the extended count, as LAS 1.4 files may leave the legacy
  // field empty.
  point_count = reader->header.number_of_point_records
                    ? reader->header.number_of_point_records
                    : static_cast<std::int64_t>(reader->header.extended_number_of_point_records);
  points_done = 0;
  // Points a filter drops never reach the writer: the header's count is then
  // no expectation.
  count_known = reader->get_filter() == nullptr;
  // Each put_point hands the layers the reader's current point as the original next to the changed
  // one, so the reader must not be destroyed before close().
  read_point = &reader->point;
  const auto count = static_cast<std::uint32_t>(layers.size());
  for (std::uint32_t i = 0; i < count; i++) {
    // Only the first layer streams straight into the file; the others get no stream and write only
    // in done_writing, after the layers before them. buffer_all gives the first layer no stream as
    // well.
    if (!layers[i]->init_writing(i == 0 && !buffer_all ? stream.get() : nullptr)) {
      std::fprintf(stderr, "ERROR: initializing layer %u of %u\n", i, count);
      // A failing layer drops all registered layers, so a retry must register them again.
      layers.clear();
      close_file();
      return false;
    }
  }
  opened = true;
  failed = false;
  return true;
}

void LASlayerWriter::discard() {
  if (!opened) return;
  opened = false;
  layers.clear();
  if (created) {
    close_file();
    std::remove(lay_name.c_str());
    return;
  }
  stream.reset();
  // Layers already in an appended file stay; only what this run wrote after start_of_layers is cut
  // off.
  if (std::fflush(file) != 0 || ftruncate(fileno(file), start_of_layers) != 0) {
    std::fprintf(stderr, "WARNING: could not remove the unfinished layers from '%s'\n", lay_name.c_str());
  }
  close_file();
}

bool LASlayerWriter::put_point(const LASpoint& point) {
  if (!opened) return false;
  // Counted before encoding, so a failed point still counts toward the total checked in close().
  points_done++;
  for (auto& layer : layers) {
    if (!layer->encode_point(point, *read_point)) return false;
    // Once a layer marks the point deleted, later layers never see it; each layer therefore codes
    // only the points that survive the layers before it.
    if (layer->point_is_deleted()) break;
  }
  return true;
}

bool LASlayerWriter::patch_header(const LASheader* source, bool, bool) {
  if (source == nullptr) {
    std::fprintf(stderr, "ERROR: header pointer is zero\n");
    return false;
  }
  // Patching the writer's own header with itself would change nothing.
  if (source == header) return true;
  LASheader& h = *header;
  h.file_source_ID = source->file_source_ID;
  h.global_encoding = source->global_encoding;
  h.version_major = source->version_major;
  h.version_minor = source->version_minor;
  std::memcpy(h.system_identifier, source->system_identifier, sizeof(h.system_identifier));
  std::memcpy(h.generating_software, source->generating_software, sizeof(h.generating_software));
  h.file_creation_day = source->file_creation_day;
  h.file_creation_year = source->file_creation_year;
  h.header_size = source->header_size;
  h.offset_to_point_data = source->offset_to_point_data;
  h.number_of_variable_length_records = source->number_of_variable_length_records;
  h.point_data_format = source->point_data_format;
  h.point_data_record_length = source->point_data_record_length;
  h.x_scale_factor = source->x_scale_factor;
  h.y_scale_factor = source->y_scale_factor;
  h.z_scale_factor = source->z_scale_factor;
  h.x_offset = source->x_offset;
  h.y_offset = source->y_offset;
  h.z_offset = source->z_offset;
  h.start_of_waveform_data_packet_record = source->start_of_waveform_data_packet_record;
  h.number_of_extended_variable_length_records = source->number_of_extended_variable_length_records;
  h.number_of_point_records = source->number_of_point_records;
  std::memcpy(h.number_of_points_by_return, source->number_of_points_by_return, sizeof(h.number_of_points_by_return));
  h.max_x = source->max_x;
  h.min_x = source->min_x;
  h.max_y = source->max_y;
  h.min_y = source->min_y;
  h.max_z = source->max_z;
  h.min_z = source->min_z;
  // The expected count follows the patched header, with the same fallback to the extended count as
  // in open().
  point_count = source->number_of_point_records ? source->number_of_point_records
                                                : static_cast<std::int64_t>(source->extended_number_of_point_records);
  // Waveform packets are not kept in layers, so a LAS 1.3 or later header gets its waveform start
  // cleared.
  if (h.version_minor >= 3 && h.start_of_waveform_data_packet_record != 0) {
    std::fprintf(stderr, "WARNING: header->start_of_waveform_data_packet_record is %" PRId64 ". setting it to 0 ...\n",
                 static_cast<std::int64_t>(h.start_of_waveform_data_packet_record));
    h.start_of_waveform_data_packet_record = 0;
  }
  if (h.version_minor >= 4) {
    h.start_of_first_extended_variable_length_record = source->start_of_first_extended_variable_length_record;
    // The extended fields take the legacy values where those are non-zero; by return, only the
    // first five counts have legacy values, and the other ten always come from the source's
    // extended counts.
    h.extended_number_of_point_records = source->number_of_point_records
                                             ? source->number_of_point_records
                                             : source->extended_number_of_point_records;
    for (int i = 0; i < 15; i++) {
      h.extended_number_of_points_by_return[i] = i < 5 && source->number_of_points_by_return[i]
                                                     ? source->number_of_points_by_return[i]
                                                     : source->extended_number_of_points_by_return[i];
    }
  }
  return true;
}

std::int64_t LASlayerWriter::close(bool) {
  if (!opened) return 0;
  opened = false;
  // A filtered reader leaves count_known false, so fewer points than the header says is expected
  // then and not reported.
  if (count_known && points_done != point_count) {
    std::fprintf(stderr, "WARNING: written %" PRId64 " points but expected %" PRId64 " points\n", points_done,
                 point_count);
  }
  const auto count = static_cast<std::uint32_t>(layers.size());
  // After the first failing layer the rest are not finished; failed stays set and the close
  // returns 0.
  for (std::uint32_t i = 0; i < count && !failed; i++) {
    if (!layers[i]->done_writing(stream.get())) {
      std::fprintf(stderr, "ERROR: closing layer %u of %u\n", i + 1, count);
      failed = true;
    }
  }
  layers.clear();
  // The header's layer count covers kept and new layers, so two existing plus three new writes 5.
  const std::uint32_t num_layers = existing_layers + count;
  // Seeking back to end of file after patching the layer count is needed for tell() to give the
  // size of the new layers.
  if (!failed && (!stream->seek(16) || !stream->write_bytes(&num_layers, 4) || !stream->seek_from_end(0))) {
    std::fprintf(stderr, "ERROR: writing num_layers_after\n");
    failed = true;
  }
  const std::int64_t bytes = failed ? 0 : stream->tell() - start_of_layers;
  stream.reset();
  if (std::fflush(file) != 0 || std::ferror(file)) {
    if (!failed) std::fprintf(stderr, "ERROR: writing '%s' failed\n", lay_name.c_str());
    failed = true;
  }
  if (std::fclose(file) != 0 && !failed) {
    std::fprintf(stderr, "ERROR: closing '%s' failed\n", lay_name.c_str());
    failed = true;
  }
  file = nullptr;
  // After closing, point_count reports the points actually written rather than the expected count.
  point_count = points_done;
  points_done = 0;
  return failed ? 0 : bytes;
}

}  // namespace tinrise
