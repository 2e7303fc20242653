#include "las/io/las_reader_stored.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "las/io/las_point_counts.h"

namespace tinrise {

LASreaderStored::LASreaderStored() = default;
LASreaderStored::~LASreaderStored() = default;

bool LASreaderStored::open(std::unique_ptr<LASreader> wrapped) {
  if (!wrapped) {
    std::fprintf(stderr, "ERROR: no lasreader\n");
    return false;
  }
  reader = std::move(wrapped);
  code = reader->format_code();
  header = reader->header;
  if (!point.init(&header, reader->point.items, &header)) return false;
  point_count = reader->point_count;
  points_done = 0;
  failed = false;
  // Two bytes per announced point to start with, the array grows as needed:
  // a header that announces more points than arrive reserves no more than
  // 64 MiB.
  const std::int64_t announced = reader->point_count > 0 ? reader->point_count : 0;
  const std::int64_t capacity =
      std::clamp<std::int64_t>(2 * std::min<std::int64_t>(announced, 1LL << 40), 1024, 1LL << 26);
  try {
    stream_out = std::make_unique<ByteStreamOutArray>(capacity);
  } catch (const std::bad_alloc&) {
    stream_out.reset();
  }
  if (!stream_out || stream_out->get_capacity() < capacity) {
    std::fprintf(stderr, "ERROR: allocating streamoutarray\n");
    return false;
  }
  writer = std::make_unique<LASwriterLAS>();
  writer->owns_stream = false;
  // The point types of LAS 1.4 are stored with the layered compressor, the
  // only one that takes them.
  const std::uint16_t compressor = (header.point_data_format & 0x3F) >= 6 ? Pakmor::COMPRESSOR_LAYERED_CHUNKED
                                                                          : Pakmor::COMPRESSOR_POINTWISE_CHUNKED;
  if (!writer->open(stream_out.get(), &header, compressor, 0, 50000)) {
    std::fprintf(stderr, "ERROR: opening laswriterlas to streamoutarray\n");
    return false;
  }
  return true;
}

bool LASreaderStored::read_record() {
  if (stored_reader) {
    if (!stored_reader->next_point()) {
      if (stored_reader->read_failed()) failed = true;
      return false;
    }
    point = stored_reader->point;
    points_done++;
    return true;
  }
  if (!reader) return false;
  if (reader->next_point()) {
    point = reader->point;
    writer->put_point(point);
    writer->tally_point(point);
    points_done++;
    return true;
  }
  finish_storing();
  return false;
}

bool LASreaderStored::finish_storing() {
  if (reader->read_failed()) {
    // A damaged input is not stored as if it were complete; the copy is
    // dropped, and its count is not worth a warning.
    failed = true;
    reader.reset();
    writer->point_count = writer->points_done;
    writer.reset();
    stream_out.reset();
    return false;
  }
  reader->close();
  reader.reset();
  // An input whose header did not know its points (text from standard
  // input) gets its counts and box from what was stored.
  if (header_point_count(header) != writer->inventory.number_of_point_records) {
    set_counts_and_box(header, writer->inventory);
    // The stored copy says so too (and its writer expects no other count).
    writer->patch_header(&header, true, false);
  }
  stored_count = writer->inventory.number_of_point_records;
  point_count = stored_count;
  writer->close(true);
  const bool written = !writer->has_failed();
  writer.reset();
  if (!written) {
    std::fprintf(stderr, "ERROR: cannot store the points of the input in memory\n");
    failed = true;
    stream_out.reset();
    return false;
  }
  return true;
}

void LASreaderStored::close(bool) {
  // A pass that stopped early still leaves every point stored.
  if (reader && !failed) {
    while (reader->next_point()) {
      writer->put_point(reader->point);
      writer->tally_point(reader->point);
    }
    finish_storing();
  }
  if (stored_reader) stored_reader->close(false);
}

bool LASreaderStored::reopen() {
  if (reader) close();
  if (!stream_out && !stored) {
    std::fprintf(stderr, "ERROR: no streamoutarray\n");
    return false;
  }
  if (!stream_in) {
    if (stream_out->get_size() == 0) {
      std::fprintf(stderr, "ERROR: nothing stored in streamoutarray\n");
      return false;
    }
    stored = stream_out->take_data(&stored_size);
    stream_out.reset();
    stream_in = std::make_unique<ByteStreamInArray>(stored.get(), stored_size);
    stored_reader = std::make_unique<LASreaderLAS>();
    stored_reader->owns_stream = false;
  } else if (!stream_in->seek(0)) {
    std::fprintf(stderr, "ERROR: creating streaminarray\n");
    return false;
  }
  if (!stored_reader->open(stream_in.get())) {
    std::fprintf(stderr, "ERROR: opening lasreaderlas from streaminarray\n");
    return false;
  }
  point_count = stored_count;
  points_done = 0;
  failed = false;
  return true;
}

bool LASreaderStored::seek(std::int64_t index) { return stored_reader && stored_reader->seek(index); }

ByteStreamIn* LASreaderStored::source_stream() const {
  if (stored_reader) return stored_reader->source_stream();
  return reader ? reader->source_stream() : nullptr;
}

}  // namespace tinrise
