// The arithmetic (range) encoder with 32-bit registers: codes bits, symbols
// and raw values into a ByteStreamOut. Owned by the point writer engine and
// the layer writer; the item codecs and integer coders code through it.
#pragma once

#include <cstdint>
#include <memory>

#include "compress/ac_bit_model.h"
#include "compress/ac_symbol_model.h"
#include "las/core/bytestream_out.h"

namespace tinrise {

class AcEncoder final {
 public:
  static constexpr std::uint32_t min_length = 0x01000000;  // renormalise below 2^24
  static constexpr std::uint32_t half_buffer_size = 1024;

  AcEncoder();
  AcEncoder(const AcEncoder&) = delete;
  AcEncoder& operator=(const AcEncoder&) = delete;

  // Attaches the stream (not owned) and starts a new interval; false for null.
  bool init(ByteStreamOut* stream);
  // Flushes the interval and every buffered byte, then detaches the stream.
  // Runs exactly once per init, since it writes the final bytes.
  void done();
  // The attached stream: layered codecs write their layer sizes and bytes to
  // the engine's stream through the engine's encoder.
  ByteStreamOut* get_stream() const { return outstream; }

  // The registers are worked on in locals and stored once: no load of them
  // waits on a store just made.
  void encode_bit(AcBitModel& m, std::uint32_t bit) {
    std::uint32_t b = base, l = length;
    const std::uint32_t x = m.bit_0_prob * (l >> AcBitModel::length_shift);
    if (bit == 0) {
      l = x;
      ++m.bit_0_count;
    } else {
      const std::uint32_t moved = b + x;
      l -= x;
      if (moved < b) propagate_carry();
      b = moved;
    }
    renormalize(b, l);
    base = b;
    length = l;
    if (--m.bits_until_update == 0) m.update();
  }

  void encode_symbol(AcSymbolModel& m, std::uint32_t symbol) {
    std::uint32_t b = base, l = length, x;
    if (symbol == m.last_symbol) {
      // The last symbol takes the whole rest of the interval, so no length is
      // lost to rounding.
      x = m.distribution[symbol] * (l >> AcSymbolModel::length_shift);
      l -= x;
    } else {
      l >>= AcSymbolModel::length_shift;
      x = m.distribution[symbol] * l;
      l = m.distribution[symbol + 1] * l - x;
    }
    const std::uint32_t moved = b + x;
    if (moved < b) propagate_carry();
    b = moved;
    renormalize(b, l);
    base = b;
    length = l;
    ++m.symbol_count[symbol];
    if (--m.symbols_until_update == 0) m.update();
  }

  // 1 to 32 bits of `value` (value < 2^bits), uniformly coded.
  void write_bits(std::uint32_t bits, std::uint32_t value) {
    if (bits > 19) {
      write_raw(16, value & 0xFFFF);
      value >>= 16;
      bits -= 16;
    }
    write_raw(bits, value);
  }
  void write_short(std::uint16_t value) { write_raw(16, value); }
  void write_int(std::uint32_t value) {
    write_short(static_cast<std::uint16_t>(value & 0xFFFF));
    write_short(static_cast<std::uint16_t>(value >> 16));
  }
  void write_int64(std::uint64_t value) {
    write_int(static_cast<std::uint32_t>(value & 0xFFFFFFFF));
    write_int(static_cast<std::uint32_t>(value >> 32));
  }

  // Encoder-side models (without decoder tables).
  static constexpr bool compresses = true;
  static AcSymbolModel create_symbol_model(std::uint32_t symbols) { return AcSymbolModel(symbols, compresses); }

 private:
  // 1 to 19 bits (16 for a short), uniformly coded.
  void write_raw(std::uint32_t bits, std::uint32_t value) {
    std::uint32_t b = base, l = length >> bits;
    const std::uint32_t moved = b + value * l;
    if (moved < b) propagate_carry();
    b = moved;
    renormalize(b, l);
    base = b;
    length = l;
  }

  // Hands out the top byte of base for every eight bits the interval grows
  // until it is at least min_length again.
  void renormalize(std::uint32_t& b, std::uint32_t& l) {
    while (l < min_length) {
      std::uint8_t* out = outbyte;
      *out++ = static_cast<std::uint8_t>(b >> 24);
      outbyte = out;
      if (out == endbyte) manage_outbuffer();
      b <<= 8;
      l <<= 8;
    }
  }

  void propagate_carry();
  void manage_outbuffer();
  ByteStreamOut* outstream = nullptr;
  std::unique_ptr<std::uint8_t[]> outbuffer;  // a ring of two halves
  std::uint8_t* endbuffer;
  std::uint8_t* outbyte;
  std::uint8_t* endbyte;
  std::uint32_t base = 0;
  std::uint32_t length = 0;
};

}  // namespace tinrise
