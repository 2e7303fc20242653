// Symbol model initialisation and the periodic rebuild of its distribution.
#include "compress/ac_symbol_model.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace tinrise {

namespace {

// One table slot per symbol (rounded up to a power of two): a slot then
// mostly lies within one or two symbols' intervals, and the decoder searches
// only the few symbols a slot spans. Four slots per symbol searched less but
// decoded slower on real surveys: the larger tables of the many context
// models left the first-level cache. The table is the decoder's alone (the
// coded bits do not depend on it), and rebuilding it at each model update
// costs well under one step per symbol decoded (updates come at most every
// (symbols + 6) * 8 symbols).
std::uint32_t table_bits_for(std::uint32_t symbols) {
  std::uint32_t table_bits = 3;
  while ((1u << table_bits) < symbols && table_bits < AcSymbolModel::length_shift) ++table_bits;
  return table_bits;
}

}  // namespace

// Distribution, counts and table as init leaves them, and the three counters.
struct AcSymbolModel::start_state {
  std::unique_ptr<std::uint32_t[]> words;
  std::uint32_t total_count;
  std::uint32_t update_cycle;
  std::uint32_t symbols_until_update;
};

const AcSymbolModel::start_state* AcSymbolModel::start_of(std::uint32_t symbols, bool compress) {
  // Models are made by the engines of any thread; the starts, once built, never change.
  static std::mutex mutex;
  static std::map<std::uint32_t, std::unique_ptr<start_state>> starts;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<start_state>& start = starts[symbols << 1 | compress];
  if (!start) {
    AcSymbolModel model(symbols, compress, no_start{});
    model.reset();
    start = std::make_unique<start_state>();
    start->words.reset(new std::uint32_t[model.words]);
    std::copy_n(model.storage.get(), model.words, start->words.get());
    start->total_count = model.total_count;
    start->update_cycle = model.update_cycle;
    start->symbols_until_update = model.symbols_until_update;
  }
  return start.get();
}

AcSymbolModel::AcSymbolModel(std::uint32_t symbols, bool compress) : AcSymbolModel(symbols, compress, no_start{}) {
  if (storage) start = start_of(symbols, compress);
}

AcSymbolModel::AcSymbolModel(std::uint32_t symbols, bool compress, no_start) : symbols(symbols), compress(compress) {
  if (symbols < min_symbols || symbols > max_symbols) return;
  words = 2 * symbols;
  if (!compress && symbols > 16) {
    const std::uint32_t table_bits = table_bits_for(symbols);
    table_size = 1u << table_bits;
    table_shift = length_shift - table_bits;
    table_end = (max_count + quotient_slack - 1) >> table_shift;
    words += table_end + 2;
  }
  storage.reset(new std::uint32_t[words]);
  distribution = storage.get();
  symbol_count = distribution + symbols;
  if (table_size) decoder_table = symbol_count + symbols;
}

bool AcSymbolModel::init() {
  if (!storage) return false;
  last_symbol = symbols - 1;
  std::copy_n(start->words.get(), words, storage.get());
  total_count = start->total_count;
  update_cycle = start->update_cycle;
  symbols_until_update = start->symbols_until_update;
  return true;
}

void AcSymbolModel::reset() {
  last_symbol = symbols - 1;
  total_count = 0;
  update_cycle = symbols;
  std::fill_n(symbol_count, symbols, 1u);
  update();
  update_cycle = symbols_until_update = (symbols + 6) >> 1;
}

void AcSymbolModel::update() {
  total_count += update_cycle;
  if (total_count > max_count) {
    total_count = 0;
    for (std::uint32_t k = 0; k < symbols; k++) {
      symbol_count[k] = (symbol_count[k] + 1) >> 1;
      total_count += symbol_count[k];
    }
  }
  const std::uint32_t scale = 0x80000000u / total_count;
  std::uint32_t sum = 0;
  if (!decoder_table) {
    for (std::uint32_t k = 0; k < symbols; k++) {
      distribution[k] = (scale * sum) >> (31 - length_shift);
      sum += symbol_count[k];
    }
  } else {
    std::uint32_t s = 0;
    for (std::uint32_t k = 0; k < symbols; k++) {
      distribution[k] = (scale * sum) >> (31 - length_shift);
      sum += symbol_count[k];
      const std::uint32_t w = distribution[k] >> table_shift;
      while (s < w) decoder_table[++s] = k - 1;
    }
    decoder_table[0] = 0;
    while (s <= table_end) decoder_table[++s] = symbols - 1;
  }
  update_cycle = (5 * update_cycle) >> 2;
  const std::uint32_t max_cycle = (symbols + 6) << 3;
  if (update_cycle > max_cycle) update_cycle = max_cycle;
  symbols_until_update = update_cycle;
}

AcSymbolModelByByte::AcSymbolModelByByte(std::uint32_t symbols, bool compress, std::uint32_t count) {
  models.reserve(count);
  for (std::uint32_t i = 0; i < count; i++) models.emplace_back(symbols, compress);
}

}  // namespace tinrise
