// The version-2 codec of the GPSTIME11 item: up to four interleaved time
// sequences, each coded as a multiple of its last difference plus a correction.
#pragma once

#include <cstdint>
#include <cstring>

#include "compress/ac_decoder.h"
#include "compress/ac_encoder.h"
#include "compress/integer_coder.h"
#include "compress/las_item_codec.h"

namespace tinrise {

// Encoder and decoder each hold one of these and update it in the same order, which keeps their
// states identical.
template <class Coder>
struct GPSTIME11v2models {
  // multi symbols: 0 to 510 are multiples, 511 means unchanged, 512 is a full time, and 513 to 515
  // switch by 1 to 3 sequences; multi_total counts all 516.
  static constexpr std::int32_t multi_max = 500;
  static constexpr std::int32_t multi_min = -10;
  static constexpr std::uint32_t multi_unchanged = 511;
  static constexpr std::uint32_t multi_full = 512;
  static constexpr std::uint32_t multi_total = 516;

  explicit GPSTIME11v2models(Coder& coder)
      : multi(Coder::create_symbol_model(multi_total)), zero_diff(Coder::create_symbol_model(6)), time(coder, 32, 9) {}
  void init(const std::uint8_t* item);

  std::uint32_t last = 0;  // the current sequence
  std::uint32_t next = 0;  // the sequence a full time opens next
  // The four sequences are indexed modulo 4 via `& 3`.
  std::int64_t last_time[4];
  // Zero means the sequence has no difference yet, which makes the next time use zero_diff instead
  // of multi.
  std::int32_t last_diff[4];
  // Counts extreme codings in a row; at four, the latest difference replaces last_diff.
  std::int32_t extreme_counter[4];
  AcSymbolModel multi;
  AcSymbolModel zero_diff;
  IntegerCoder time;
};

class LASitemDecoderGPSTIME11v2 final : public LASitemDecoder {
 public:
  explicit LASitemDecoderGPSTIME11v2(AcDecoder& decoder) : dec(decoder), m(decoder) {}
  bool init(std::uint8_t* item, std::uint32_t& context) override;
  void read(std::uint8_t* item, std::uint32_t& context) override;
  // The time through `coder`, the engine's decoder or a copy of it.
  void read_item(AcDecoder& coder, std::uint8_t* item);

 private:
  void read_full_time(AcDecoder& coder);

  AcDecoder& dec;
  GPSTIME11v2models<AcDecoder> m;
};

class LASitemEncoderGPSTIME11v2 final : public LASitemEncoder {
 public:
  explicit LASitemEncoderGPSTIME11v2(AcEncoder& encoder) : enc(encoder), m(encoder) {}
  bool init(const std::uint8_t* item, std::uint32_t& context) override;
  bool write(const std::uint8_t* item, std::uint32_t& context) override;

 private:
  void write_time(std::int64_t time);
  void write_full_time(std::int64_t time);

  AcEncoder& enc;
  GPSTIME11v2models<AcEncoder> m;
};

namespace gpstime_arithmetic {

// Adding in unsigned arithmetic makes overflow wrap instead of being undefined; INT64_MAX plus 1
// gives INT64_MIN.
inline std::int64_t add_wrapping(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
// The same wrapping for 32-bit predictions: 500 times a large d wraps modulo 2^32 on both sides
// alike.
inline std::int32_t multiply_wrapping(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// The upper 32 bits of the time's pattern, read as signed.
inline std::int32_t high_half(std::int64_t time) {
  return static_cast<std::int32_t>(static_cast<std::uint64_t>(time) >> 32);
}
// True when the value survives narrowing to 32 bits: -2^31 passes, while 2^31 fails.
inline bool fits_32_bits(std::int64_t value) { return value == static_cast<std::int32_t>(value); }

}  // namespace gpstime_arithmetic

// A full time opens the next sequence.
inline void LASitemDecoderGPSTIME11v2::read_full_time(AcDecoder& coder) {
  // `next` advances first, but the high half is decoded against the sequence still current. This
  // matches the encoder, which codes before it advances.
  m.next = (m.next + 1) & 3;
  const std::uint64_t high =
      static_cast<std::uint32_t>(m.time.decode(coder, gpstime_arithmetic::high_half(m.last_time[m.last]), 8));
  // The low 32 bits are raw, mirroring the encoder's write_int.
  const std::uint64_t low = coder.read_int();
  m.last_time[m.next] = static_cast<std::int64_t>((high << 32) | low);
  m.last = m.next;
  m.last_diff[m.last] = 0;
  m.extreme_counter[m.last] = 0;
}

inline void LASitemDecoderGPSTIME11v2::read_item(AcDecoder& coder, std::uint8_t* item) {
  using namespace gpstime_arithmetic;
  // An encoder switches sequences at most once per time, always to one within
  // reach; more switches are damage, which could otherwise spin for long.
  for (int switches = 0;; switches++) {
    if (switches > 1) throw corrupt_data;
    // Bound again on each pass, so after a switch these refer to the new sequence.
    std::int64_t& t = m.last_time[m.last];
    std::int32_t& d = m.last_diff[m.last];
    std::int32_t& counter = m.extreme_counter[m.last];
    if (d == 0) {
      const std::uint32_t s = coder.decode_symbol(m.zero_diff);
      // Symbol 0 falls through to the break with the time unchanged.
      if (s == 1) {
        d = m.time.decode(coder, 0, 0);
        t = add_wrapping(t, d);
        counter = 0;
      } else if (s == 2) {
        read_full_time(coder);
      } else if (s > 2) {
        // A switch moves ahead by s-2 sequences; with last 3 and s 4, (3+2)&3 = 1, and the time is
        // then decoded in sequence 1.
        m.last = (m.last + s - 2) & 3;
        continue;
      }
      break;
    }
    const std::uint32_t s = coder.decode_symbol(m.multi);
    // Large multiples seen four times in a row become the new difference.
    auto extreme = [&](std::int32_t diff) {
      if (++counter > 3) {
        d = diff;
        counter = 0;
      }
    };
    if (s == 1) {
      t = add_wrapping(t, m.time.decode(coder, d, 1));
      counter = 0;
    } else if (s < static_cast<std::uint32_t>(m.multi_max)) {
      if (s == 0) {
        const std::int32_t diff = m.time.decode(coder, 0, 7);
        t = add_wrapping(t, diff);
        extreme(diff);
      } else {
        t = add_wrapping(t, m.time.decode(coder, multiply_wrapping(static_cast<std::int32_t>(s), d), s < 10 ? 2 : 3));
      }
    } else if (s == static_cast<std::uint32_t>(m.multi_max)) {
      const std::int32_t diff = m.time.decode(coder, multiply_wrapping(m.multi_max, d), 4);
      t = add_wrapping(t, diff);
      extreme(diff);
    } else if (s < static_cast<std::uint32_t>(m.multi_max - m.multi_min)) {
      const std::int32_t multiple = m.multi_max - static_cast<std::int32_t>(s);
      t = add_wrapping(t, m.time.decode(coder, multiply_wrapping(multiple, d), 5));
    } else if (s == static_cast<std::uint32_t>(m.multi_max - m.multi_min)) {
      const std::int32_t diff = m.time.decode(coder, multiply_wrapping(m.multi_min, d), 6);
      t = add_wrapping(t, diff);
      extreme(diff);
    } else if (s == m.multi_full) {
      read_full_time(coder);
    } else if (s > m.multi_full) {
      m.last = (m.last + s - m.multi_full) & 3;
      continue;
    }
    break;
  }
  // Copies the time of the sequence current now, which may differ from the one current when the
  // call began.
  std::memcpy(item, &m.last_time[m.last], 8);
}

}  // namespace tinrise
