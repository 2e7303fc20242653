// Integer coder set-up: the classes of the values and their models.
#include "compress/integer_coder.h"

#include <bit>

namespace tinrise {

IntegerCoder::IntegerCoder(AcEncoder& encoder, std::uint32_t bits, std::uint32_t contexts, std::uint32_t bits_high,
                           std::uint32_t range)
    : bits_high(bits_high), encoder(&encoder) {
  // Both constructors run the same set-up; only the coder pointer they store differs.
  set_bits(bits, range);
  create_models(true, contexts);
}

IntegerCoder::IntegerCoder(AcDecoder& decoder, std::uint32_t bits, std::uint32_t contexts, std::uint32_t bits_high,
                           std::uint32_t range)
    : bits_high(bits_high), decoder(&decoder) {
  set_bits(bits, range);
  create_models(false, contexts);
}

void IntegerCoder::set_bits(std::uint32_t bits, std::uint32_t range) {
  if (range != 0) {
    // The bits needed for range values: a range of 300 gives 9, and a range of 256 gives 8 once
    // the power-of-two case takes one off.
    corr_bits = static_cast<std::uint32_t>(std::bit_width(range));
    if (std::has_single_bit(range)) --corr_bits;
    corr_range = range;
  } else if (bits > 0 && bits < 32) {
    corr_bits = bits;
    corr_range = 1u << bits;
  } else {
    // A width of 0 or of 32 or more codes the full 32-bit range, with no wrapping.
    corr_bits = 32;
    corr_range = 0;
    corr_min = INT32_MIN;
    corr_max = INT32_MAX;
    return;
  }
  // The range is centred on 0: a range of 256 gives -128 to 127, and a range of 5 gives -2 to 2.
  corr_min = -static_cast<std::int32_t>(corr_range / 2);
  corr_max = static_cast<std::int32_t>(corr_range - corr_range / 2 - 1);
}

void IntegerCoder::create_models(bool compress, std::uint32_t contexts) {
  k_models.reserve(contexts);
  // Each context's k model has corr_bits + 1 symbols, one per class from 0 to corr_bits.
  for (std::uint32_t i = 0; i < contexts; i++) k_models.emplace_back(corr_bits + 1, compress);
  correctors.reserve(corr_bits);
  for (std::uint32_t i = 1; i <= corr_bits; i++) {
    // Class k has 2^k values, but its model is capped at 2^bits_high symbols; with bits_high 8,
    // class 10 uses a 256-symbol model and 2 raw bits.
    correctors.emplace_back(i <= bits_high ? 1u << i : 1u << bits_high, compress);
  }
}

void IntegerCoder::init_models() {
  for (AcSymbolModel& model : k_models) model.init();
  corrector0.init();
  for (AcSymbolModel& model : correctors) model.init();
}

}  // namespace tinrise
