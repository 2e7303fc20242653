// Starting, finishing, storing and loading the layers of one layered item.
#include "compress/layer_coders.h"

#include <algorithm>

namespace tinrise {

// Each stream is rewound rather than replaced, so its storage is reused from chunk to chunk.
void layer_encoders::start() {
  for (std::uint32_t i = 0; i < count; i++) {
    layer& l = layers[i];
    l.stream.seek(0);
    l.encoder.init(&l.stream);
    l.changed = false;
    l.bytes = 0;
  }
}

bool layer_encoders::write_sizes(ByteStreamOut& out, std::uint32_t always_written) {
  for (std::uint32_t i = 0; i < count; i++) {
    layer& l = layers[i];
    l.bytes = 0;
    // A layer that is neither changed nor below always_written is not finished, and its count
    // stays 0.
    if (i < always_written || l.changed) {
      l.encoder.done();
      // Streams are rewound, not emptied: the cursor is the size of this chunk's layer.
      l.bytes = static_cast<std::uint32_t>(l.stream.tell());
    }
    if (!out.write_le32(&l.bytes)) return false;
  }
  return true;
}

bool layer_encoders::write_layers(ByteStreamOut& out) {
  for (std::uint32_t i = 0; i < count; i++) {
    const layer& l = layers[i];
    // Counts of 0 add no bytes. The layers come out in the same order as the counts, which
    // write_sizes must have set first.
    if (l.bytes && !out.put_bytes(l.stream.get_data(), l.bytes)) return false;
  }
  return true;
}

void layer_decoders::read_sizes(ByteStreamIn& in) {
  for (std::uint32_t i = 0; i < count; i++) in.read_le32(&layers[i].bytes);
}

void layer_decoders::read_into_buffer(ByteStreamIn& in, std::size_t offset, std::uint32_t bytes) {
  // Bytes are read in steps of at most 2^20, and the buffer grows before each step. A count of 3 *
  // 2^20 therefore takes three steps.
  constexpr std::size_t step_size = std::size_t{1} << 20;
  while (bytes > 0) {
    const std::size_t step = std::min<std::size_t>(bytes, step_size);
    if (buffer.size() < offset + step) buffer.resize(offset + step);
    in.get_bytes(buffer.data() + offset, step);
    offset += step;
    bytes -= static_cast<std::uint32_t>(step);
  }
}

// Requested layers with bytes are packed one after another into the shared buffer, with their
// offsets recorded. The others are skipped in the stream, and a failed skip throws
// stream_end_of_data.
void layer_decoders::load(ByteStreamIn& in) {
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < count; i++) {
    layer& l = layers[i];
    if (l.bytes == 0) continue;
    if (l.requested) {
      l.offset = total;
      read_into_buffer(in, total, l.bytes);
      total += l.bytes;
    } else if (!in.skip_forward(l.bytes)) {
      throw stream_end_of_data;
    }
  }
  // Attached only now: the buffer may have moved while it grew.
  for (std::uint32_t i = 0; i < count; i++) {
    layer& l = layers[i];
    // A layer that was not requested, or has no bytes, gets an empty stream and a finished
    // decoder.
    l.changed = l.requested && l.bytes > 0;
    if (l.changed) {
      l.stream.init(buffer.data() + l.offset, l.bytes);
      l.decoder.init(&l.stream);
    } else {
      l.stream.init(nullptr, 0);
      l.decoder.done();
    }
  }
}

}  // namespace tinrise
