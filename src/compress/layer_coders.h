// The per-layer arithmetic coders of the layered codecs: within a chunk each
// layer is coded into bytes of its own, so that a reader can skip the layers it
// does not need and a layer that never changes costs only its byte count.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compress/ac_decoder.h"
#include "compress/ac_encoder.h"
#include "las/core/bytestream_array.h"

namespace tinrise {

class layer_encoders final {
 public:
  struct layer {
    ByteStreamOutArray stream;
    AcEncoder encoder;
    bool changed = false;  // a point of the chunk differs from its predecessor here
    std::uint32_t bytes = 0;
  };

  explicit layer_encoders(std::uint32_t count) : count(count), layers(new layer[count]) {}

  std::uint32_t size() const { return count; }
  layer& operator[](std::uint32_t i) { return layers[i]; }
  AcEncoder& encoder(std::uint32_t i) { return layers[i].encoder; }

  // At a chunk start: every layer stream rewound, its coder attached, no layer changed.
  void start();
  // Finishes the coders of the layers that are written (changed ones, and
  // those below `always_written`, which every chunk carries) and writes every
  // layer's byte count, 0 for a layer left out.
  bool write_sizes(ByteStreamOut& out, std::uint32_t always_written = 0);
  // The bytes of the layers whose count was not 0, in layer order.
  bool write_layers(ByteStreamOut& out);

 private:
  std::uint32_t count;
  std::unique_ptr<layer[]> layers;
};

class layer_decoders final {
 public:
  struct layer {
    ByteStreamInArray stream;
    AcDecoder decoder;
    std::uint32_t bytes = 0;   // the count read for the current chunk
    bool requested = true;     // decoded; otherwise skipped in the engine's stream
    bool changed = false;      // the chunk has coded data for it
    std::size_t offset = 0;    // where its bytes lie in the shared buffer
  };

  explicit layer_decoders(std::uint32_t count) : count(count), layers(new layer[count]) {}

  std::uint32_t size() const { return count; }
  layer& operator[](std::uint32_t i) { return layers[i]; }
  AcDecoder& decoder(std::uint32_t i) { return layers[i].decoder; }
  bool changed(std::uint32_t i) const { return layers[i].changed; }

  // The u32 byte count of every layer, in order.
  void read_sizes(ByteStreamIn& in);
  // Reads the bytes of the requested layers and skips the others; attaches a
  // decoder to every requested layer with bytes. Stream ends raise the
  // stream's end-of-data signal.
  void load(ByteStreamIn& in);

 private:
  // The counts come from the file, so the buffer grows only as fast as bytes
  // actually arrive: a damaged count cannot make a huge allocation.
  void read_into_buffer(ByteStreamIn& in, std::size_t offset, std::uint32_t bytes);

  std::uint32_t count;
  std::unique_ptr<layer[]> layers;
  std::vector<std::uint8_t> buffer;
};

}  // namespace tinrise
