// What the readers of the vendor formats have in common: they are opened by
// file name, can re-express their coordinates in requested scale factors
// and offsets (the read opener's -rescale and -reoffset), and grow the
// header's box as they read where the file does not state it.
#pragma once

#include <cstdio>

#include "las/io/las_reader.h"
#include "las/io/las_rescaler.h"

namespace tinrise {

class LASreaderVendor : public LASreader {
 public:
  virtual bool open(const char* file_name) = 0;
  // Opens the same file again at its first point.
  virtual bool reopen(const char* file_name) { return open(file_name); }

  // From the next open on, coordinates come in these scale factors and/or
  // offsets.
  void set_rescaling(const LASrescaleSettings& settings) {
    rescaler = LAScoordinateRescaler(settings);
    rescaling = true;
  }

  ByteStreamIn* source_stream() const override { return nullptr; }

 protected:
  // The start of every open: the file opened for reading (null after the
  // message), nothing read, and points read while the header is built keep
  // the file's integers.
  std::FILE* begin_open(const char* file_name);
  // Once the header holds the file's quantization and box.
  void start_rescaling() {
    if (rescaling) rescaler.apply(header);
  }
  // The point read, in the header's quantization.
  void rescale_point() { rescaler.convert(point, header); }
  // Widens the box by the point: the header's, or the one kept aside while
  // an area query shows the area in the header.
  void widen_box();

 private:
  bool rescaling = false;
  LAScoordinateRescaler rescaler;
};

}  // namespace tinrise
