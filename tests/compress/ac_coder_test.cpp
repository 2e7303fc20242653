// The arithmetic coder and the integer coder: bytes of small streams worked out
// by hand, corrupt raw values, decoder tables, and long mixed streams (ring
// wrap-arounds, carries) that decode exactly and end with the encoder's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "compress/ac_decoder.h"
#include "compress/ac_encoder.h"
#include "compress/integer_coder.h"
#include "las/core/bytestream_array.h"

namespace tinrise {
namespace {

using bytes = std::vector<std::uint8_t>;

// Runs `code` on a fresh encoder over an in-memory stream and returns every byte, including those
// that done() flushes at the end.
bytes encoded(const std::function<void(AcEncoder&)>& code) {
  ByteStreamOutArray out;
  AcEncoder encoder;
  EXPECT_TRUE(encoder.init(&out));
  code(encoder);
  encoder.done();
  return bytes(out.get_data(), out.get_data() + out.get_size());
}

TEST(AcEncoder, SmallStreamsHaveTheBytesWorkedOutByHand) {
  struct Case {
    const char* what;
    std::function<void(AcEncoder&)> code;
    bytes expected;
  };
  const Case cases[] = {
      // The initial length is above 2^25: one interval byte and three zeros.
      {"nothing", [](AcEncoder&) {}, {0x01, 0x00, 0x00, 0x00}},
      // 0x1234 * 0xFFFF = 0x1233EDCC, two bytes out; done adds 2^24.
      {"short 0x1234", [](AcEncoder& e) { e.write_short(0x1234); }, {0x12, 0x33, 0xEE, 0x00, 0x00, 0x00}},
      // Length 0x01FFFFFF is at most 2^25: two interval bytes, two zeros.
      {"7 bits of 0", [](AcEncoder& e) { e.write_bits(7, 0); }, {0x00, 0x80, 0x00, 0x00}},
      {"7 bits of 1", [](AcEncoder& e) { e.write_bits(7, 1); }, {0x02, 0x7F, 0x00, 0x00}},
  };
  // SCOPED_TRACE names the failing case in each failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(encoded(c.code), c.expected);
  }
}

// A raw value wider than 16 bits is written as its low 16 bits as a short, then the rest; 0xABCDE
// gives the short 0xBCDE and then 4 bits of 0xA. An int is two shorts and an int64 two ints, low
// half first.
TEST(AcEncoder, WideRawValuesGoLowShortFirst) {
  const std::uint32_t value = 0xABCDE;
  EXPECT_EQ(encoded([&](AcEncoder& e) { e.write_bits(20, value); }),
            encoded([&](AcEncoder& e) {
              e.write_short(value & 0xFFFF);
              e.write_bits(4, value >> 16);
            }));
  EXPECT_EQ(encoded([](AcEncoder& e) { e.write_int(0x89ABCDEF); }), encoded([](AcEncoder& e) {
              e.write_short(0xCDEF);
              e.write_short(0x89AB);
            }));
  EXPECT_EQ(encoded([](AcEncoder& e) { e.write_int64(0x0123456789ABCDEFull); }), encoded([](AcEncoder& e) {
              e.write_int(0x89ABCDEF);
              e.write_int(0x01234567);
            }));
}

// Eight 0xFF bytes give every raw read a value beyond its width; the decoder then throws an int
// equal to corrupt_data, which the catch below checks.
TEST(AcDecoder, RawValuesOutsideTheirWidthAreCorrupt) {
  const bytes ones = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* what;
    std::function<void(AcDecoder&)> read;
  };
  const Case cases[] = {
      {"4 bits", [](AcDecoder& d) { d.read_bits(4); }},
      {"short", [](AcDecoder& d) { d.read_short(); }},
      {"20 bits, through the low short", [](AcDecoder& d) { d.read_bits(20); }},
      {"int", [](AcDecoder& d) { d.read_int(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteStreamInArray in(ones.data(), static_cast<std::int64_t>(ones.size()));
    AcDecoder decoder;
    ASSERT_TRUE(decoder.init(&in));
    try {
      c.read(decoder);
      ADD_FAILURE() << "no error";
    } catch (int signal) {
      EXPECT_EQ(signal, corrupt_data);
    }
  }
  // Neither coder can be initialised without a stream.
  AcDecoder decoder;
  EXPECT_FALSE(decoder.init(nullptr));
  AcEncoder encoder;
  EXPECT_FALSE(encoder.init(nullptr));
}

// Up to 16 symbols there is no table; past that the table doubles with the alphabet and
// table_shift drops by one each time, 10 at 32 slots and 4 at 2048.
TEST(AcSymbolModel, DecoderTablesGrowWithTheAlphabet) {
  struct Case {
    std::uint32_t symbols, table_size, table_shift;
  };
  // One slot per symbol at least (a power of two), so that a quotient
  // searches only the few symbols its slot spans; the slots past the range
  // take the largest quotient the registers allow.
  const Case cases[] = {{2, 0, 0},      {16, 0, 0},      {17, 32, 10},    {32, 32, 10},   {33, 64, 9},
                        {64, 64, 9},    {65, 128, 8},    {128, 128, 8},   {256, 256, 7},  {257, 512, 6},
                        {512, 512, 6},  {1024, 1024, 5}, {1025, 2048, 4}, {2048, 2048, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbols);
    AcSymbolModel model = AcDecoder::create_symbol_model(c.symbols);
    ASSERT_TRUE(model.init());
    EXPECT_EQ(model.table_size, c.table_size);
    EXPECT_EQ(model.table_shift, c.table_shift);
    if (c.table_size) {
      EXPECT_EQ(model.table_end, (AcSymbolModel::max_count + 63) >> c.table_shift);
    }
    EXPECT_EQ(model.decoder_table != nullptr, c.table_size != 0);
    EXPECT_EQ(AcEncoder::create_symbol_model(c.symbols).decoder_table, nullptr) << "encoders never get a table";
  }
  // Alphabets of 0, 1 and 2049 symbols fall outside 2 to 2048 and are refused.
  for (std::uint32_t symbols : {0u, 1u, 2049u}) {
    AcSymbolModel model = AcDecoder::create_symbol_model(symbols);
    EXPECT_FALSE(model.init()) << symbols;
  }
}

// Only zeros are counted, so the probability climbs towards 8192 (certainty in 13 bits) but must
// stay below it, and the update cycle reaches its cap of 64.
TEST(AcBitModel, ProbabilityOfZeroStaysBelowOne) {
  AcBitModel model;
  for (int i = 0; i < 100000; i++) {
    model.bit_0_count++;
    if (--model.bits_until_update == 0) model.update();
  }
  EXPECT_LT(model.bit_0_prob, 8192u);
  EXPECT_GT(model.bit_0_prob, 8100u);
  EXPECT_EQ(model.update_cycle, 64u);
}

// One generator for both sides, so that the decoder knows what to expect.
struct Sequence {
  std::uint32_t state;
  explicit Sequence(std::uint32_t seed) : state(seed) {}
  // Each step gives a 15-bit value; both sides start from the same seed, so the decoder can
  // recompute what was encoded.
  std::uint32_t next() {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
  }
  // Small values far more often than large ones, like real differences.
  std::uint32_t skewed(std::uint32_t symbols) { return (next() % 8 == 0 ? next() : next() % 4) % symbols; }
  // A raw value of 1 to 32 bits.
  std::uint32_t raw(std::uint32_t bits) {
    // Three 15-bit draws shifted by 17, 2 and 0 cover all 32 bits.
    const std::uint32_t value = next() << 17 ^ next() << 2 ^ next();
    // The whole value for 32 bits, because shifting 1u by 32 would be undefined.
    return bits == 32 ? value : value & ((1u << bits) - 1);
  }
};

// For each alphabet 200000 symbols, each followed by a bit, with a raw value of 1 to 32 bits at
// every 97th step, then decoded with the same generator.
TEST(AcCoder, LongMixedStreamsDecodeAndEndWithTheEncodersBytes) {
  const std::uint32_t alphabets[] = {2, 16, 17, 256, 516, 2048};
  const int count = 200000;
  for (std::uint32_t symbols : alphabets) {
    SCOPED_TRACE(symbols);
    ByteStreamOutArray out;
    {
      AcEncoder encoder;
      ASSERT_TRUE(encoder.init(&out));
      AcSymbolModel model = AcEncoder::create_symbol_model(symbols);
      AcBitModel bit;
      model.init();
      Sequence sequence(symbols);
      for (int i = 0; i < count; i++) {
        encoder.encode_symbol(model, sequence.skewed(symbols));
        encoder.encode_bit(bit, sequence.next() % 7 == 0);
        if (i % 97 == 0) encoder.write_bits(1 + i % 32, sequence.raw(1 + i % 32));
      }
      encoder.done();
    }
    ASSERT_GT(out.get_size(), 4096) << "long enough to wrap the encoder's ring";
    ByteStreamInArray in(out.get_data(), out.get_size());
    AcDecoder decoder;
    ASSERT_TRUE(decoder.init(&in));
    AcSymbolModel model = AcDecoder::create_symbol_model(symbols);
    AcBitModel bit;
    model.init();
    Sequence sequence(symbols);
    for (int i = 0; i < count; i++) {
      ASSERT_EQ(decoder.decode_symbol(model), sequence.skewed(symbols)) << i;
      ASSERT_EQ(decoder.decode_bit(bit), sequence.next() % 7 == 0 ? 1u : 0u) << i;
      if (i % 97 == 0) {
        ASSERT_EQ(decoder.read_bits(1 + i % 32), sequence.raw(1 + i % 32)) << i;
      }
    }
    decoder.done();
    // The decoder must stop exactly at the encoder's last byte, neither short of it nor past it.
    EXPECT_EQ(in.tell(), out.get_size()) << "the decoder reads exactly the encoder's bytes";
  }
}

// A plain range encoder with plain adaptive models, written from the coder's
// rules and sharing nothing with the library: the library's coders must give
// its bytes and read them back. Counts how often its models rescale, and how
// often a total met the rescaling limit exactly, where rescaling one count
// early changes the bytes.
struct ReferenceCoder {
  // Updated after 4 bits first; 4096 is half of the 13-bit scale, matching 1 zero in 2 bits.
  struct BitModel {
    std::uint32_t update_cycle = 4, bits_until_update = 4, bit_0_prob = 4096, bit_0_count = 1, bit_count = 2;
  };
  struct SymbolModel {
    explicit SymbolModel(std::uint32_t symbols) : count(symbols, 1), distribution(symbols) {}
    std::vector<std::uint32_t> count, distribution;
    std::uint32_t total = 0, update_cycle = 0, until_update = 0;
  };

  std::vector<std::uint8_t> bytes;
  std::uint32_t base = 0, length = 0xFFFFFFFF;
  int rescales = 0, totals_at_the_limit = 0;

  // The first update adds one per symbol, the sum of the starting counts of 1; the next comes
  // after (symbols + 6) / 2 symbols, 131 for 256 symbols.
  void init(SymbolModel& m) {
    m.update_cycle = static_cast<std::uint32_t>(m.count.size());
    update(m);
    m.update_cycle = m.until_update = (static_cast<std::uint32_t>(m.count.size()) + 6) / 2;
  }
  // bit_count grows by the bits coded since the last update; past 8192 both counts are halved
  // rounding up, and a total equal to the zeros is raised by one so the probability stays below
  // certainty.
  void update(BitModel& m) {
    m.bit_count += m.update_cycle;
    totals_at_the_limit += m.bit_count == 8192;
    if (m.bit_count > 8192) {
      rescales++;
      m.bit_count = (m.bit_count + 1) / 2;
      m.bit_0_count = (m.bit_0_count + 1) / 2;
      if (m.bit_0_count == m.bit_count) m.bit_count++;
    }
    // bit_0_count / bit_count in units of 2^-13: with counts 1 and 2, 1 * 2^30 / 2^18 = 4096.
    m.bit_0_prob = m.bit_0_count * (0x80000000u / m.bit_count) / (1u << 18);
    // The cycle grows by a quarter, 4, 5, 6, 7, 8, 10, 12, 15, up to 64.
    m.update_cycle = std::min(m.update_cycle * 5 / 4, 64u);
    m.bits_until_update = m.update_cycle;
  }
  // Past a total of 32768 every count is halved rounding up and the total summed again.
  void update(SymbolModel& m) {
    const std::uint32_t symbols = static_cast<std::uint32_t>(m.count.size());
    m.total += m.update_cycle;
    totals_at_the_limit += m.total == 32768;
    if (m.total > 32768) {
      rescales++;
      m.total = 0;
      for (std::uint32_t& c : m.count) m.total += c = (c + 1) / 2;
    }
    const std::uint32_t scale = 0x80000000u / m.total;
    std::uint32_t sum = 0;
    for (std::uint32_t k = 0; k < symbols; k++) {
      // The count below symbol k scaled to 2^15: scale is 2^31 / total, and dividing by 65536
      // removes the extra 2^16.
      m.distribution[k] = scale * sum / 65536;
      sum += m.count[k];
    }
    // Capped at 8 * (symbols + 6), 64 for two symbols.
    m.update_cycle = std::min(m.update_cycle * 5 / 4, 8 * (symbols + 6));
    m.until_update = m.update_cycle;
  }
  // A wrapped sum carries into the bytes already written: trailing 0xFF bytes become 0 and the
  // byte before them gains one.
  void add(std::uint32_t x) {
    base += x;
    if (base < x) {  // the addition wrapped: carry into the bytes written
      std::size_t i = bytes.size() - 1;
      while (bytes[i] == 0xFF) bytes[i--] = 0;
      bytes[i]++;
    }
  }
  // Moves the top byte of base out until length is at least 2^24.
  void normalize() {
    while (length < (1u << 24)) {
      bytes.push_back(static_cast<std::uint8_t>(base >> 24));
      base <<= 8;
      length <<= 8;
    }
  }
  // A zero keeps the lower part of the interval, in proportion to bit_0_prob; a one moves base
  // past it and keeps the rest.
  void encode_bit(BitModel& m, std::uint32_t bit) {
    const std::uint32_t x = m.bit_0_prob * (length >> 13);
    if (bit == 0) {
      length = x;
      m.bit_0_count++;
    } else {
      add(x);
      length -= x;
    }
    normalize();
    if (--m.bits_until_update == 0) update(m);
  }
  void encode_symbol(SymbolModel& m, std::uint32_t s) {
    const std::uint32_t unit = length >> 15;
    const std::uint32_t low = m.distribution[s] * unit;
    add(low);
    // The last symbol takes everything above its start, so rounding in unit loses nothing at the
    // top.
    length = s + 1 == m.count.size() ? length - low : m.distribution[s + 1] * unit - low;
    normalize();
    m.count[s]++;
    if (--m.until_update == 0) update(m);
  }
  // Traced for an empty stream: length 0xFFFFFFFF is over 2^25, base becomes 0x01000000, length
  // 2^23 sends out one byte 0x01, then three zeros: the four bytes of the "nothing" case.
  void done() {
    const bool long_interval = length > (1u << 25);
    add(long_interval ? 1u << 24 : 1u << 23);
    length = long_interval ? 1u << 23 : 1u << 15;
    normalize();
    bytes.insert(bytes.end(), long_interval ? 3 : 2, 0);
  }
};

// The alphabets of the version-1 and version-2 item codecs and integer coders
// (2 to 2048 symbols, with and without decoder tables), each with a bit model,
// over streams that rescale every model many times.
TEST(AcCoder, ModelsCodeAsTheirRulesSayOverManyRescales) {
  const std::uint32_t alphabets[] = {2, 3, 6, 9, 17, 33, 64, 128, 256, 512, 516, 2048};
  const int count = 300000;
  // Summed over all alphabets, because one alphabet alone may never meet the limit exactly.
  int totals_at_the_limit = 0;
  for (std::uint32_t symbols : alphabets) {
    SCOPED_TRACE(symbols);
    ReferenceCoder reference;
    ReferenceCoder::SymbolModel reference_model(symbols);
    ReferenceCoder::BitModel reference_bit;
    reference.init(reference_model);
    ByteStreamOutArray out;
    {
      AcEncoder encoder;
      ASSERT_TRUE(encoder.init(&out));
      AcSymbolModel model = AcEncoder::create_symbol_model(symbols);
      AcBitModel bit;
      model.init();
      Sequence sequence(symbols);
      for (int i = 0; i < count; i++) {
        // The same symbol and bit go to both coders, so their bytes must be equal.
        const std::uint32_t s = sequence.skewed(symbols), b = sequence.next() % 5 == 0;
        encoder.encode_symbol(model, s);
        encoder.encode_bit(bit, b);
        reference.encode_symbol(reference_model, s);
        reference.encode_bit(reference_bit, b);
      }
      encoder.done();
      reference.done();
    }
    // At least 2 * 300000 / 16384 = 36 rescales per alphabet.
    EXPECT_GE(reference.rescales, 2 * count / 16384) << "models rescaled too rarely";
    totals_at_the_limit += reference.totals_at_the_limit;
    // Sizes are compared first, so the byte comparison never reads past the library's output.
    ASSERT_EQ(out.get_size(), static_cast<std::int64_t>(reference.bytes.size()));
    EXPECT_TRUE(std::equal(reference.bytes.begin(), reference.bytes.end(), out.get_data())) << "encoder bytes";

    // The library decoder reads the reference's bytes, so both directions are checked against the
    // rules.
    ByteStreamInArray in(reference.bytes.data(), static_cast<std::int64_t>(reference.bytes.size()));
    AcDecoder decoder;
    ASSERT_TRUE(decoder.init(&in));
    AcSymbolModel model = AcDecoder::create_symbol_model(symbols);
    AcBitModel bit;
    model.init();
    Sequence sequence(symbols);
    for (int i = 0; i < count; i++) {
      ASSERT_EQ(decoder.decode_symbol(model), sequence.skewed(symbols)) << i;
      ASSERT_EQ(decoder.decode_bit(bit), sequence.next() % 5 == 0 ? 1u : 0u) << i;
    }
  }
  EXPECT_GT(totals_at_the_limit, 0) << "no total met the rescaling limit exactly";
}

TEST(IntegerCoder, DifferencesRoundTripAcrossTheirRange) {
  struct Case {
    const char* what;
    std::uint32_t bits, range;
    std::vector<std::pair<std::int32_t, std::int32_t>> pred_real;
    // Differences of 0 and 1 have class 0, 2 and -1 class 1; {INT32_MAX, INT32_MIN} wraps to a
    // difference of 1, class 0.
    std::vector<std::uint32_t> k;  // the class of each corrector
  };
  const Case cases[] = {
      {"32 bits",
       32,
       0,
       {{0, 0}, {0, 1}, {0, 2}, {0, -1}, {0, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {5, 5 + 256},
        {-7, 1 << 30}},
       {0, 0, 1, 1, 32, 0, 1, 8, 31}},
      {"16 bits wrap around", 16, 0, {{65535, 0}, {0, 65535}, {0, 32767}, {0, 32768}, {100, 100}},
       {0, 1, 15, 16, 0}},
      {"8 bits", 8, 0, {{250, 3}, {3, 250}, {0, 128}, {128, 0}}, {4, 4, 8, 8}},
      {"range 300", 0, 300, {{0, 299}, {299, 0}, {150, 0}, {0, 149}}, {1, 0, 8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteStreamOutArray out;
    AcEncoder encoder;
    ASSERT_TRUE(encoder.init(&out));
    IntegerCoder coder(encoder, c.bits, 2, 8, c.range);
    coder.init_encoder();
    for (std::size_t i = 0; i < c.pred_real.size(); i++) {
      // i & 1 alternates the context between 0 and 1, so both contexts are used.
      coder.encode(c.pred_real[i].first, c.pred_real[i].second, i & 1);
      EXPECT_EQ(coder.k, c.k[i]) << i;
    }
    encoder.done();
    ByteStreamInArray in(out.get_data(), out.get_size());
    AcDecoder decoder;
    ASSERT_TRUE(decoder.init(&in));
    IntegerCoder reader(decoder, c.bits, 2, 8, c.range);
    reader.init_decoder();
    for (std::size_t i = 0; i < c.pred_real.size(); i++) {
      // From the prediction alone the reader must return the real value and reach the same class
      // as the encoder.
      EXPECT_EQ(reader.decode(c.pred_real[i].first, i & 1), c.pred_real[i].second) << i;
      EXPECT_EQ(reader.k, c.k[i]) << i;
    }
  }
}

}  // namespace
}  // namespace tinrise
