// Passes every point of another reader through and also writes it, as an
// uncompressed LAS stream, to standard output, so that the next program of a
// pipe gets the points this one reads.
#pragma once

#include <memory>

#include "las/io/las_reader.h"
#include "las/io/las_writer_las.h"

namespace tinrise {

class LASreaderPipeOn final : public LASreader {
 public:
  LASreaderPipeOn();
  ~LASreaderPipeOn() override;

  // Takes the reader; its header and records become this reader's.
  bool open(std::unique_ptr<LASreader> reader);
  // The wrapped reader, which the read opener rewinds for later passes;
  // those pass its points through without writing them again.
  LASreader* get_reader() const { return reader.get(); }
  // The stream on standard output ends when the first pass has ended.
  bool pipe_done() const { return !writer; }

  int format_code() const override { return reader ? reader->format_code() : 0; }
  bool seek(std::int64_t index) override { return reader && reader->seek(index); }
  ByteStreamIn* source_stream() const override { return reader ? reader->source_stream() : nullptr; }
  void close(bool close_stream = true) override;

 protected:
  bool read_record() override;

 private:
  void end_pipe();

  std::unique_ptr<LASreader> reader;
  std::unique_ptr<LASwriterLAS> writer;
};

}  // namespace tinrise
