// Attaching the decoder to a stream.
#include "compress/ac_decoder.h"

namespace tinrise {

bool AcDecoder::init(ByteStreamIn* stream, bool really_init) {
  if (!stream) return false;
  instream = stream;
  length = 0xFFFFFFFF;
  if (really_init) {
    value = stream->get_byte() << 24;
    value |= stream->get_byte() << 16;
    value |= stream->get_byte() << 8;
    value |= stream->get_byte();
  }
  return true;
}

}  // namespace tinrise
