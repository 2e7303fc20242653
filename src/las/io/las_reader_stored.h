// Reads another reader once while keeping all its points, compressed, in
// memory, and can then be rewound and read again from memory any number of
// times: what lets the tool read standard input in several passes.
#pragma once

#include <cstdint>
#include <memory>

#include "las/core/bytestream_array.h"
#include "las/io/las_reader.h"
#include "las/io/las_reader_las.h"
#include "las/io/las_writer_las.h"

namespace tinrise {

class LASreaderStored final : public LASreader {
 public:
  LASreaderStored();
  ~LASreaderStored() override;

  // Takes the reader, whose points are stored as they are read.
  bool open(std::unique_ptr<LASreader> reader);
  // Starts again at the first stored point. Points the first pass has not
  // read yet are stored first, so that every pass sees the whole input.
  bool reopen();

  int format_code() const override { return code; }
  bool seek(std::int64_t index) override;
  ByteStreamIn* source_stream() const override;
  // Ends a pass; the stored points stay for the next.
  void close(bool close_stream = true) override;

 protected:
  bool read_record() override;

 private:
  // Ends the first pass once the wrapped reader is exhausted.
  bool finish_storing();

  int code = 0;
  std::unique_ptr<LASreader> reader;  // until it is exhausted
  std::unique_ptr<ByteStreamOutArray> stream_out;
  std::unique_ptr<LASwriterLAS> writer;
  stream_bytes stored;
  std::int64_t stored_size = 0;
  std::int64_t stored_count = 0;
  std::unique_ptr<ByteStreamInArray> stream_in;
  std::unique_ptr<LASreaderLAS> stored_reader;
};

}  // namespace tinrise
