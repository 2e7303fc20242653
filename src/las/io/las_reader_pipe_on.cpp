#include "las/io/las_reader_pipe_on.h"

#include <cstdio>

namespace tinrise {

LASreaderPipeOn::LASreaderPipeOn() = default;

LASreaderPipeOn::~LASreaderPipeOn() {
  // Standard output always ends with a complete stream.
  end_pipe();
}

bool LASreaderPipeOn::open(std::unique_ptr<LASreader> wrapped) {
  if (!wrapped) {
    std::fprintf(stderr, "ERROR: no lasreader\n");
    return false;
  }
  reader = std::move(wrapped);
  // The copy takes the user data, the records, the compressor, tiling and
  // original records with it.
  header = reader->header;
  if (!point.init(&header, reader->point.items, &header)) return false;
  point_count = reader->point_count;
  points_done = 0;
  writer = std::make_unique<LASwriterLAS>();
  LASheader written = header;
  // The stream is uncompressed, so its records follow the point type.
  written.reset_compressor_config();
  if (!writer->open(stdout, &written, Pakmor::COMPRESSOR_NONE, 0, 50000)) {
    std::fprintf(stderr, "ERROR: opening laswriterlas to stdout\n");
    writer.reset();
    return false;
  }
  return true;
}

bool LASreaderPipeOn::read_record() {
  if (!reader->next_point()) {
    if (reader->read_failed()) failed = true;
    end_pipe();
    return false;
  }
  point = reader->point;
  if (writer) writer->put_point(point);
  points_done++;
  return true;
}

void LASreaderPipeOn::end_pipe() {
  if (!writer) return;
  writer->close(true);
  if (writer->has_failed()) failed = true;
  writer.reset();
}

void LASreaderPipeOn::close(bool close_stream) {
  if (reader) reader->close(close_stream);
}

}  // namespace tinrise
