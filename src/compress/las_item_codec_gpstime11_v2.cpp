// GPSTIME11 version 2: the decoder and its mirror, the encoder. Times are the
// 64-bit patterns of the doubles; all differences are integer differences.
#include "compress/las_item_codec_gpstime11_v2.h"

#include <cstring>

namespace tinrise {

using namespace gpstime_arithmetic;

// Clears every sequence and sets `last` and `next` to 0, then gives sequence 0 the first time. A
// sequence not yet opened therefore holds time 0. The decoder's init runs the same code, so both
// sides start alike.
template <class Coder>
void GPSTIME11v2models<Coder>::init(const std::uint8_t* item) {
  last = next = 0;
  for (int i = 0; i < 4; i++) {
    last_diff[i] = 0;
    extreme_counter[i] = 0;
    last_time[i] = 0;
  }
  multi.init();
  zero_diff.init();
  time.init();
  std::memcpy(&last_time[0], item, 8);
}

template struct GPSTIME11v2models<AcDecoder>;
template struct GPSTIME11v2models<AcEncoder>;

bool LASitemDecoderGPSTIME11v2::init(std::uint8_t* item, std::uint32_t&) {
  m.init(item);
  return true;
}

// A copy of the engine's decoder, written back after the time.
[[gnu::flatten]] void LASitemDecoderGPSTIME11v2::read(std::uint8_t* item, std::uint32_t&) {
  AcDecoder coder = dec;
  read_item(coder, item);
  dec = coder;
}

bool LASitemEncoderGPSTIME11v2::init(const std::uint8_t* item, std::uint32_t&) {
  m.init(item);
  return true;
}

// The high 32 bits are coded against the high half of the current sequence's time, and the low 32
// bits are written raw. Only then does the next slot in rotation become current, with difference
// zero, so the following time uses zero_diff. For example, next 3 becomes (3+1)&3 = 0, and slot 0
// is reused.
void LASitemEncoderGPSTIME11v2::write_full_time(std::int64_t time) {
  m.time.encode(high_half(m.last_time[m.last]), high_half(time), 8);
  enc.write_int(static_cast<std::uint32_t>(time));
  m.next = (m.next + 1) & 3;
  m.last = m.next;
  m.last_diff[m.last] = 0;
  m.extreme_counter[m.last] = 0;
}

bool LASitemEncoderGPSTIME11v2::write(const std::uint8_t* item, std::uint32_t&) {
  std::int64_t time;
  std::memcpy(&time, item, 8);
  write_time(time);
  // Stored after write_time returns, into whichever sequence is current by then, because
  // write_time may have changed `m.last`.
  m.last_time[m.last] = time;
  return true;
}

// Calls itself after a switch of sequences: inlined into write, it would be
// copied once more for every level the compiler unrolls.
[[gnu::noinline, gnu::flatten]] void LASitemEncoderGPSTIME11v2::write_time(std::int64_t time) {
  // These references are bound to the sequence that is current on entry; after a switch, the
  // recursive call binds them again.
  const std::int64_t t = m.last_time[m.last];
  std::int32_t& d = m.last_diff[m.last];
  std::int32_t& counter = m.extreme_counter[m.last];
  // Whether another sequence lies within 32 bits of the time; then switches to it.
  auto other_sequence = [&]() -> std::uint32_t {
    for (std::uint32_t i = 1; i < 4; i++) {
      const std::int64_t other = m.last_time[(m.last + i) & 3];
      if (fits_32_bits(static_cast<std::int64_t>(static_cast<std::uint64_t>(time) - static_cast<std::uint64_t>(other)))) {
        return i;
      }
    }
    return 0;
  };
  // The subtraction is done in unsigned arithmetic, so far-apart times wrap instead of overflowing
  // a signed type.
  const std::int64_t diff64 = static_cast<std::int64_t>(static_cast<std::uint64_t>(time) - static_cast<std::uint64_t>(t));
  // zero_diff symbols: 0 for the same time, 1 for a 32-bit difference that becomes the sequence's
  // difference, 2 for a full time, and 3 to 5 for a switch by 1 to 3 sequences.
  if (d == 0) {
    if (time == t) {
      enc.encode_symbol(m.zero_diff, 0);
    } else if (fits_32_bits(diff64)) {
      enc.encode_symbol(m.zero_diff, 1);
      m.time.encode(0, static_cast<std::int32_t>(diff64), 0);
      d = static_cast<std::int32_t>(diff64);
      counter = 0;
    } else if (const std::uint32_t i = other_sequence()) {
      enc.encode_symbol(m.zero_diff, i + 2);
      m.last = (m.last + i) & 3;
      write_time(time);
    } else {
      enc.encode_symbol(m.zero_diff, 2);
      write_full_time(time);
    }
    return;
  }
  if (time == t) {
    enc.encode_symbol(m.multi, m.multi_unchanged);
    return;
  }
  if (!fits_32_bits(diff64)) {
    if (const std::uint32_t i = other_sequence()) {
      enc.encode_symbol(m.multi, m.multi_full + i);
      m.last = (m.last + i) & 3;
      write_time(time);
    } else {
      enc.encode_symbol(m.multi, m.multi_full);
      write_full_time(time);
    }
    return;
  }
  const std::int32_t diff = static_cast<std::int32_t>(diff64);
  // The quotient is rounded half away from zero. With d=10, a diff of 26 gives 2.6, so q is 3; a
  // diff of -14 gives -1.9, which truncates to q=-1.
  const double quotient = static_cast<double>(diff) / static_cast<double>(d);
  const std::int64_t q =
      quotient >= 0 ? static_cast<std::int64_t>(quotient + 0.5) : static_cast<std::int64_t>(quotient - 0.5);
  auto extreme = [&]() {
    if (++counter > 3) {
      d = diff;
      counter = 0;
    }
  };
  // The symbol layout is: 1 for q=1, 2 to 499 as themselves (context 2 below 10, 3 otherwise), 500
  // for 500 and above, 501 to 509 for -1 to -9, and 510 for -10 and below.
  if (q == 1) {
    enc.encode_symbol(m.multi, 1);
    m.time.encode(d, diff, 1);
    counter = 0;
  } else if (q >= 2 && q < m.multi_max) {
    const std::int32_t multiple = static_cast<std::int32_t>(q);
    enc.encode_symbol(m.multi, static_cast<std::uint32_t>(multiple));
    m.time.encode(multiply_wrapping(multiple, d), diff, multiple < 10 ? 2 : 3);
  } else if (q >= m.multi_max) {
    enc.encode_symbol(m.multi, m.multi_max);
    m.time.encode(multiply_wrapping(m.multi_max, d), diff, 4);
    // Only the capped and zero cases count as extreme. Only q=1 resets the counter; other
    // multiples leave it unchanged.
    extreme();
  } else if (q > m.multi_min && q < 0) {
    const std::int32_t multiple = static_cast<std::int32_t>(q);
    enc.encode_symbol(m.multi, static_cast<std::uint32_t>(m.multi_max - multiple));
    m.time.encode(multiply_wrapping(multiple, d), diff, 5);
  } else if (q <= m.multi_min) {
    enc.encode_symbol(m.multi, static_cast<std::uint32_t>(m.multi_max - m.multi_min));
    m.time.encode(multiply_wrapping(m.multi_min, d), diff, 6);
    extreme();
  } else {
    enc.encode_symbol(m.multi, 0);
    m.time.encode(0, diff, 7);
    extreme();
  }
}

}  // namespace tinrise
