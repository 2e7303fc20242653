// A stream that is read and written at one shared position, for files that
// are appended to after their existing content was read (layer files).
#pragma once

#include "las/core/bytestream_in.h"
#include "las/core/bytestream_out.h"

namespace tinrise {

class ByteStreamInOut : public ByteStreamIn, public ByteStreamOut {
 public:
  // One position serves both sides, so these answer for both.
  bool can_seek() const override = 0;
  std::int64_t tell() const override = 0;
  bool seek(std::int64_t position) override = 0;
  // Both sides' ways to the end, so that neither overload hides the other;
  // without a distance it is the end itself.
  bool seek_from_end(std::int64_t distance) override = 0;
  bool seek_from_end() override { return seek_from_end(std::int64_t{0}); }
};

}  // namespace tinrise
