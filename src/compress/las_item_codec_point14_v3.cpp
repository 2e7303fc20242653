// POINT14 versions 3 and 4: the layered decoder and its mirror, the encoder.
// Version 4 differs only in telling the following items the channel on
// every point instead of at channel changes alone.
#include "compress/las_item_codec_point14_v3.h"

#include <cstring>

#include "compress/item_bytes.h"
#include "las/core/las_item_raw.h"

namespace tinrise {

// Codes POINT14 records one point at a time, each against the last point of its own scanner
// channel. Up to four per-channel contexts are made on first use and kept across chunks. The fresh
// flags mark a context as stale until it is re-seeded in the current chunk. A context holds the
// last point, median and level predictions, four GPS time sequences and the models. For each
// point, a changed-values symbol on the channel, returns and XY layer says which fields differ
// from the last point. Every other attribute group goes to its own layer's coder. The decoder
// skips layers reported unchanged and keeps the last values for them.
const std::uint8_t point14_return_map[16][16] = {
    {0, 1, 2, 3, 4, 5, 3, 4, 4, 5, 5, 5, 5, 5, 5, 5}, {1, 0, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {2, 1, 2, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3}, {3, 3, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {5, 3, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {3, 3, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {4, 3, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4}, {5, 3, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4},
    {5, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4}, {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4, 4}, {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5}, {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5},
};

// min(|n - r|, 7)
const std::uint8_t point14_return_level[16][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7}, {1, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7},
    {2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7, 7}, {3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7},
    {4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7}, {5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7},
    {6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7}, {7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 7},
    {7, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7}, {7, 7, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6},
    {7, 7, 7, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5}, {7, 7, 7, 7, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4},
    {7, 7, 7, 7, 7, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3}, {7, 7, 7, 7, 7, 7, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2},
    {7, 7, 7, 7, 7, 7, 7, 7, 6, 5, 4, 3, 2, 1, 0, 1}, {7, 7, 7, 7, 7, 7, 7, 7, 7, 6, 5, 4, 3, 2, 1, 0},
};

namespace {

using namespace item_bytes;

// Layout of the 515 gpstime_multi symbols: 0 codes the difference from zero, 1 repeats the last
// difference, and 2 to 499 are that many times it. 500 is the cap of 500 times, 501 to 509 are -1
// to -9 times, 510 is the cap of -10 times, 511 is a full time, and 512 to 514 switch sequences.
constexpr std::int32_t multi_max = 500;
constexpr std::int32_t multi_min = -10;
constexpr std::uint32_t multi_full = 511;   // a full time; 512 to 514 switch sequences
constexpr std::uint32_t multi_total = 515;
constexpr std::uint32_t zero_diff_full = 1;  // 2 to 4 switch sequences

// The k of the previous coordinate as context: even classes up to a cap, plus
// one for single returns.
std::uint32_t k_context(std::uint32_t k, std::uint32_t cap, std::uint32_t n) {
  // Result ranges 0 to cap + 1. For example, k = 7, cap 20 and n = 1 give 1 + 6 = 7, while k = 25
  // and n = 2 give 20.
  return (n == 1) + (k < cap ? k & ~1u : cap);
}

// The return pattern of a last point that selects the changed-values model.
std::uint32_t last_return_pattern(const point14_record& last, std::int32_t gps_time_change) {
  const std::uint32_t r = last.returns & 15, n = last.returns >> 4;
  // Ranges 0 to 7 and picks one of the 8 changed_values contexts. A single return (r = 1, n = 1)
  // whose time changed gives 1 + 2 + 4 = 7.
  return (r == 1 ? 1 : 0) + (r >= n ? 2 : 0) + (gps_time_change ? 4 : 0);
}

// Classification flags with scan direction (bit 4) and edge of flight line (bit 5).
std::uint32_t flags_symbol(const point14_record& p) {
  // A 6-bit symbol (0 to 63) that leaves out the channel bits 4 and 5, since the channel is coded
  // on its own.
  return (p.flags & 15u) | ((p.flags >> 6) & 1u) << 4 | ((p.flags >> 7) & 1u) << 5;
}

// The shift is done unsigned so a negative time yields its raw upper 32 bits, not a sign-extended
// value.
std::int32_t high_half(std::int64_t time) { return static_cast<std::int32_t>(static_cast<std::uint64_t>(time) >> 32); }
// For example, 2^31 fails because it becomes negative as an int32.
bool fits_32_bits(std::int64_t value) { return value == static_cast<std::int32_t>(value); }
// These helpers add, subtract and multiply through unsigned types, so overflow wraps modulo 2^64
// or 2^32 instead of being signed overflow; encoder and decoder must wrap identically.
std::int64_t add_wrapping64(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t sub_wrapping64(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int32_t multiply_wrapping(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

}  // namespace

// Integer coders are bound to their own layer's coder, and dX and dY share layer 0's coder. The
// layer_coders array must hold point14_layers entries that outlive the context. The symbol models
// are sized to their alphabets: 3 channel steps, 13 return offsets, 515 time multiples and 5
// zero-difference symbols.
template <class Coder>
POINT14v3context<Coder>::POINT14v3context(Coder* const* layer_coders)
    : changed_values(128, Coder::compresses, 8),
      scanner_channel(Coder::create_symbol_model(3)),
      number_of_returns(16, Coder::compresses, 16),
      return_number(16, Coder::compresses, 16),
      return_number_gps_same(Coder::create_symbol_model(13)),
      dX(*layer_coders[point14_layer_channel_returns_XY], 32, 2),
      dY(*layer_coders[point14_layer_channel_returns_XY], 32, 22),
      Z(*layer_coders[point14_layer_Z], 32, 20),
      classification(256, Coder::compresses, 64),
      flags(64, Coder::compresses, 64),
      intensity(*layer_coders[point14_layer_intensity], 16, 4),
      scan_angle(*layer_coders[point14_layer_scan_angle], 16, 2),
      user_data(256, Coder::compresses, 64),
      point_source_ID(*layer_coders[point14_layer_point_source], 16),
      gpstime_multi(Coder::create_symbol_model(multi_total)),
      gpstime_0diff(Coder::create_symbol_model(5)),
      gpstime(*layer_coders[point14_layer_gps_time], 32, 9) {}

// Every intensity and Z level slot starts at the item's value. Sequence 0 becomes current with the
// item's time and no difference, so the next time is coded through gpstime_0diff. Called at chunk
// start, and when a channel first appears in a chunk, seeded then from the previous channel's last
// point.
template <class Coder>
void POINT14v3context<Coder>::init(const point14_record& item, std::int32_t item_gps_time_change) {
  last_item = item;
  gps_time_change = item_gps_time_change;
  for (int i = 0; i < 12; i++) {
    last_x_diff_median5[i].init();
    last_y_diff_median5[i].init();
  }
  for (int i = 0; i < 8; i++) {
    last_intensity[i] = item.intensity;
    last_Z[i] = item.Z;
  }
  last = next = 0;
  for (int i = 0; i < 4; i++) {
    last_time[i] = 0;
    last_diff[i] = 0;
    extreme_counter[i] = 0;
  }
  last_time[0] = item.gps_time;
  changed_values.init();
  scanner_channel.init();
  number_of_returns.init();
  return_number.init();
  return_number_gps_same.init();
  dX.init();
  dY.init();
  Z.init();
  classification.init();
  flags.init();
  intensity.init();
  scan_angle.init();
  user_data.init();
  point_source_ID.init();
  gpstime_multi.init();
  gpstime_0diff.init();
  gpstime.init();
}

// Explicit instantiations for both coders keep the template bodies in this file.
template struct POINT14v3context<AcDecoder>;
template struct POINT14v3context<AcEncoder>;

// --- decoder ---------------------------------------------------------------

LASitemDecoderPOINT14v3::LASitemDecoderPOINT14v3(AcDecoder& engine, std::uint32_t version,
                                                 std::uint32_t decompress_selective)
    : engine(engine), version(version), layers(point14_layers) {
  // The contexts' integer coders bind through these pointers to the per-layer decoders held by
  // layers.
  for (std::uint32_t i = 0; i < point14_layers; i++) layer_coders[i] = &layers.decoder(i);
  // Selection bit i - 1 asks for layer i; the channel, returns and XY layer is always decoded.
  for (std::uint32_t i = 1; i < point14_layers; i++) layers[i].requested = (decompress_selective >> (i - 1)) & 1;
}

// Creates a channel's context once and reuses it in later chunks; whether it must be re-seeded is
// decided by fresh, not by its existence.
LASitemDecoderPOINT14v3::context_type& LASitemDecoderPOINT14v3::context_at(std::uint32_t channel) {
  if (!contexts[channel]) contexts[channel] = std::make_unique<context_type>(layer_coders);
  return *contexts[channel];
}

// Must run before init, which loads the layer bytes whose sizes this reads.
bool LASitemDecoderPOINT14v3::read_layer_sizes() {
  layers.read_sizes(*engine.get_stream());
  return true;
}

bool LASitemDecoderPOINT14v3::init(std::uint8_t* item, std::uint32_t& context) {
  layers.load(*engine.get_stream());
  // Every chunk carries the layer of channel, returns and x and y (the
  // writer always writes it, and every point after the first reads it): a
  // byte count of 0 there is damage, not a layer left out.
  if (!layers.changed(point14_layer_channel_returns_XY)) throw corrupt_data;
  // The first point of a chunk comes raw and seeds the context of the channel in its flags bits 4
  // and 5, with no time change.
  point14_record first;
  point14_item_to_record(item, reinterpret_cast<std::uint8_t*>(&first));
  // Marking every channel fresh makes a context left from an earlier chunk re-seed from this
  // chunk's data on first use.
  for (bool& f : fresh) f = true;
  current = (first.flags >> 4) & 3;
  context_at(current).init(first, 0);
  fresh[current] = false;
  context = current;
  return true;
}

void LASitemDecoderPOINT14v3::read_gps_time(context_type& c, AcDecoder& dec) {
  // An encoder switches sequences at most once per time, always to one within
  // reach; more switches are damage, which could otherwise spin for long.
  for (int switches = 0;; switches++) {
    if (switches > 1) throw corrupt_data;
    std::int64_t& t = c.last_time[c.last];
    std::int32_t& d = c.last_diff[c.last];
    std::int32_t& counter = c.extreme_counter[c.last];
    std::uint32_t s;
    // A sequence without a difference yet, such as one just opened, uses the 5-symbol model: 0 for
    // a difference, 1 for a full time, and 2 to 4 for a switch.
    if (d == 0) {
      s = dec.decode_symbol(c.gpstime_0diff);
      if (s == 0) {
        // The difference is decoded from zero in context 0 and becomes the sequence's difference.
        d = c.gpstime.decode(dec, 0, 0);
        t = add_wrapping64(t, d);
        counter = 0;
        return;
      }
      if (s > zero_diff_full) {
        // Moves 1 to 3 sequences ahead. For example, last = 3 and s = 3 give (3 + 3 - 1) & 3 = 1;
        // the loop then decodes the time against that sequence.
        c.last = (c.last + s - zero_diff_full) & 3;
        continue;
      }
    } else {
      s = dec.decode_symbol(c.gpstime_multi);
      // Large multiples seen four times in a row become the new difference.
      auto extreme = [&](std::int32_t diff) {
        if (++counter > 3) {
          d = diff;
          counter = 0;
        }
      };
      // The last difference predicts the time, and the extreme counter restarts.
      if (s == 1) {
        t = add_wrapping64(t, c.gpstime.decode(dec, d, 1));
        counter = 0;
        return;
      }
      // There is no usable multiple, so the difference is decoded from zero in context 7 and
      // counts toward replacing the stored difference.
      if (s == 0) {
        const std::int32_t diff = c.gpstime.decode(dec, 0, 7);
        t = add_wrapping64(t, diff);
        extreme(diff);
        return;
      }
      // Symbols 2 to 499 predict that multiple of the difference. For example, s = 3 and d = 1000
      // predict 3000 in context 2, and s of 10 or more uses context 3.
      if (s < static_cast<std::uint32_t>(multi_max)) {
        const std::int32_t multiple = static_cast<std::int32_t>(s);
        t = add_wrapping64(t, c.gpstime.decode(dec, multiply_wrapping(multiple, d), s < 10 ? 2 : 3));
        return;
      }
      if (s == static_cast<std::uint32_t>(multi_max)) {
        const std::int32_t diff = c.gpstime.decode(dec, multiply_wrapping(multi_max, d), 4);
        t = add_wrapping64(t, diff);
        extreme(diff);
        return;
      }
      // Symbols 501 to 509 give the multiples -1 to -9; for example, s = 503 gives -3.
      if (s < static_cast<std::uint32_t>(multi_max - multi_min)) {
        const std::int32_t multiple = multi_max - static_cast<std::int32_t>(s);
        t = add_wrapping64(t, c.gpstime.decode(dec, multiply_wrapping(multiple, d), 5));
        return;
      }
      if (s == static_cast<std::uint32_t>(multi_max - multi_min)) {
        const std::int32_t diff = c.gpstime.decode(dec, multiply_wrapping(multi_min, d), 6);
        t = add_wrapping64(t, diff);
        extreme(diff);
        return;
      }
      // Symbols 512 to 514 switch sequences; 511 falls through to a full time.
      if (s > multi_full) {
        c.last = (c.last + s - multi_full) & 3;
        continue;
      }
    }
    // A full time opens the next sequence.
    c.next = (c.next + 1) & 3;
    // The high 32 bits are predicted from the current sequence's high half. The low 32 bits are
    // read raw.
    const std::uint64_t high = static_cast<std::uint32_t>(c.gpstime.decode(dec, high_half(c.last_time[c.last]), 8));
    const std::uint64_t low = dec.read_int();
    c.last_time[c.next] = static_cast<std::int64_t>((high << 32) | low);
    c.last = c.next;
    // The new sequence has no difference yet, so its next time goes through gpstime_0diff.
    c.last_diff[c.last] = 0;
    c.extreme_counter[c.last] = 0;
    return;
  }
}

[[gnu::flatten]] void LASitemDecoderPOINT14v3::read(std::uint8_t* item, std::uint32_t& context) {
  point14_record_to_item(reinterpret_cast<const std::uint8_t*>(&decode_point(context)), item);
}

[[gnu::flatten]] void LASitemDecoderPOINT14v3::read_record(std::uint8_t* record, std::uint32_t& context) {
  std::memcpy(record, &decode_point(context), sizeof(point14_record));
}

// The first layer's decoder works on a copy in locals: it decodes most of
// the symbols of a point.
const point14_record& LASitemDecoderPOINT14v3::decode_point(std::uint32_t& context) {
  context_type* c = contexts[current].get();
  AcDecoder& layer_0 = layers.decoder(point14_layer_channel_returns_XY);
  // The local copy is stored back into layer 0 once X and Y are done. All later fields use their
  // own layers' decoders.
  AcDecoder dec = layer_0;
  // The model is picked from the point of the channel in use before any switch, as the encoder
  // does.
  const std::uint32_t changed = dec.decode_symbol(c->changed_values[last_return_pattern(c->last_item, c->gps_time_change)]);
  if (changed & 64) {
    // The symbol 0 to 2 steps the channel by 1 to 3. For example, current 2 and symbol 2 give (2 +
    // 3) & 3 = 1.
    const std::uint32_t channel = (current + dec.decode_symbol(c->scanner_channel) + 1) & 3;
    if (fresh[channel]) {
      // A channel new to this chunk starts from the old channel's last point and time-change flag,
      // since c still points at the old context here.
      context_at(channel).init(c->last_item, c->gps_time_change);
      fresh[channel] = false;
    }
    current = channel;
    c = contexts[current].get();
    // Gives the stored point the new channel's bits; a context seeded from another channel would
    // otherwise carry the old ones.
    c->last_item.flags = static_cast<std::uint8_t>((c->last_item.flags & ~0x30u) | channel << 4);
    // Version 3 reports the channel only when it changes; version 4 reports it on every point.
    context = current;
  } else if (version >= 4) {
    context = current;
  }
  point14_record& last = c->last_item;

  const std::uint32_t lr = last.returns & 15, ln = last.returns >> 4;
  const std::uint32_t n = changed & 4 ? dec.decode_symbol(c->number_of_returns[ln]) : ln;
  std::uint32_t r;
  // Kinds 0 to 2 are the same, next and previous return number, mod 16. Kind 3 decodes r in
  // context lr when the time changed. Otherwise it decodes an offset of 2 to 14 from lr, as 13
  // symbols. For example, lr = 5 and symbol 4 give 11.
  switch (changed & 3) {
    case 0: r = lr; break;
    case 1: r = (lr + 1) & 15; break;
    case 2: r = (lr + 15) & 15; break;
    default:
      r = changed & 16 ? dec.decode_symbol(c->return_number[lr])
                       : (lr + dec.decode_symbol(c->return_number_gps_same) + 2) & 15;
  }
  last.returns = static_cast<std::uint8_t>(r | n << 4);
  // The slot pair is m << 1 | g (0 to 11) and the Z level is l (0 to 7). cpr is 2 for a first
  // return plus 1 for a last one, so a single return gives 3.
  const std::uint32_t m = point14_return_map[n][r];
  const std::uint32_t l = point14_return_level[n][r];
  const std::uint32_t cpr = (r == 1 ? 2 : 0) + (r >= n ? 1 : 0);
  const std::uint32_t g = (changed >> 4) & 1;

  // X is predicted from the median of recent X differences in the same slot. The context is
  // whether the point is a single return.
  const std::int32_t diff_x = c->dX.decode(dec, c->last_x_diff_median5[m << 1 | g].get(), n == 1);
  last.X = add_wrapping(last.X, diff_x);
  c->last_x_diff_median5[m << 1 | g].add(diff_x);
  // The context for Y follows how large the X difference was. For example, dX.k = 9 with n = 2
  // gives 8.
  const std::int32_t diff_y = c->dY.decode(dec, c->last_y_diff_median5[m << 1 | g].get(), k_context(c->dX.k, 20, n));
  last.Y = add_wrapping(last.Y, diff_y);
  c->last_y_diff_median5[m << 1 | g].add(diff_y);
  layer_0 = dec;

  // For a skipped layer, the field and its prediction keep the last point's values.
  if (layers.changed(point14_layer_Z)) {
    // Z is predicted from the last Z at the same level. The context is the mean of the X and Y k
    // values, capped at 18.
    last.Z = c->Z.decode(c->last_Z[l], k_context((c->dX.k + c->dY.k) / 2, 18, n));
    c->last_Z[l] = last.Z;
  }
  if (layers.changed(point14_layer_classification)) {
    // The context is the last class's low 5 bits times two, plus one for a single return. For
    // example, class 2 with cpr 3 gives model 5.
    AcSymbolModel& model = c->classification[((last.classification & 31u) << 1) + (cpr == 3)];
    last.classification = static_cast<std::uint8_t>(layers.decoder(point14_layer_classification).decode_symbol(model));
  }
  if (layers.changed(point14_layer_flags)) {
    const std::uint32_t f = layers.decoder(point14_layer_flags).decode_symbol(c->flags[flags_symbol(last)]);
    // Keeps the channel bits of the last flags and moves symbol bits 4 and 5 back to bits 6 and 7.
    last.flags = static_cast<std::uint8_t>((last.flags & 0x30u) | (f & 15u) | ((f >> 4) & 1u) << 6 | ((f >> 5) & 1u) << 7);
  }
  if (layers.changed(point14_layer_intensity)) {
    // The slot is 0 to 7, from the return position and whether the time changed.
    const std::uint32_t slot = cpr << 1 | g;
    last.intensity = static_cast<std::uint16_t>(c->intensity.decode(c->last_intensity[slot], cpr));
    c->last_intensity[slot] = last.intensity;
  }
  // The scan angle is coded only when flag bit 3 says it changed.
  if ((changed & 8) && layers.changed(point14_layer_scan_angle)) {
    last.scan_angle = static_cast<std::int16_t>(c->scan_angle.decode(last.scan_angle, g));
  }
  if (layers.changed(point14_layer_user_data)) {
    // The model is chosen by the last value divided by 4, giving 0 to 63.
    AcSymbolModel& model = c->user_data[last.user_data / 4];
    last.user_data = static_cast<std::uint8_t>(layers.decoder(point14_layer_user_data).decode_symbol(model));
  }
  // The point source is coded only when flag bit 5 says it changed.
  if ((changed & 32) && layers.changed(point14_layer_point_source)) {
    last.point_source_ID = static_cast<std::uint16_t>(c->point_source_ID.decode(last.point_source_ID));
  }
  if (g && layers.changed(point14_layer_gps_time)) {
    AcDecoder& layer_8 = layers.decoder(point14_layer_gps_time);
    // Decodes through a local copy that is stored back afterwards. The time comes from whichever
    // sequence is current after any switch.
    AcDecoder time_dec = layer_8;
    read_gps_time(*c, time_dec);
    layer_8 = time_dec;
    last.gps_time = c->last_time[c->last];
  }
  // Picks the changed-values model for this channel's next point.
  c->gps_time_change = static_cast<std::int32_t>(g);
  return last;
}

// --- encoder ---------------------------------------------------------------

LASitemEncoderPOINT14v3::LASitemEncoderPOINT14v3(AcEncoder& engine, std::uint32_t version)
    : engine(engine), version(version), layers(point14_layers) {
  // The contexts' integer coders write through these pointers into the per-layer encoders.
  for (std::uint32_t i = 0; i < point14_layers; i++) layer_coders[i] = &layers.encoder(i);
}

LASitemEncoderPOINT14v3::context_type& LASitemEncoderPOINT14v3::context_at(std::uint32_t channel) {
  if (!contexts[channel]) contexts[channel] = std::make_unique<context_type>(layer_coders);
  return *contexts[channel];
}

bool LASitemEncoderPOINT14v3::init(const std::uint8_t* item, std::uint32_t& context) {
  // Starts the chunk's layer buffers; the rest mirrors the decoder's init.
  layers.start();
  point14_record first;
  point14_item_to_record(item, reinterpret_cast<std::uint8_t*>(&first));
  for (bool& f : fresh) f = true;
  current = (first.flags >> 4) & 3;
  context_at(current).init(first, 0);
  fresh[current] = false;
  context = current;
  return true;
}

bool LASitemEncoderPOINT14v3::write_layer_sizes() {
  // Channel, returns and XY, and Z, are written for every chunk.
  return layers.write_sizes(*engine.get_stream(), point14_layer_Z + 1);
}

bool LASitemEncoderPOINT14v3::write_layers() { return layers.write_layers(*engine.get_stream()); }

void LASitemEncoderPOINT14v3::write_full_gps_time(context_type& c, std::int64_t time) {
  // Reads the current sequence's high half before last moves; the decoder predicts from the same
  // value. The caller stores the time once the new sequence is current.
  c.gpstime.encode(high_half(c.last_time[c.last]), high_half(time), 8);
  layers.encoder(point14_layer_gps_time).write_int(static_cast<std::uint32_t>(time));
  c.next = (c.next + 1) & 3;
  c.last = c.next;
  c.last_diff[c.last] = 0;
  c.extreme_counter[c.last] = 0;
}

// Codes a time that differs from the last one of the current sequence.
void LASitemEncoderPOINT14v3::write_gps_time(context_type& c, std::int64_t time) {
  AcEncoder& enc = layers.encoder(point14_layer_gps_time);
  const std::int64_t diff64 = sub_wrapping64(time, c.last_time[c.last]);
  std::int32_t& d = c.last_diff[c.last];
  std::int32_t& counter = c.extreme_counter[c.last];
  // A difference beyond int32, such as 2^32, cannot be coded as a difference.
  if (!fits_32_bits(diff64)) {
    // Another sequence within 32 bits of the time continues there; else a full time.
    for (std::uint32_t i = 1; i < 4; i++) {
      if (fits_32_bits(sub_wrapping64(time, c.last_time[(c.last + i) & 3]))) {
        // The symbol is the full-time symbol plus i, and the decoder adds s minus that back to
        // last. For example, d = 0 and i = 2 send 3. The recursive call then finds a fitting
        // difference, so at most one switch is coded per time.
        enc.encode_symbol(d == 0 ? c.gpstime_0diff : c.gpstime_multi, (d == 0 ? zero_diff_full : multi_full) + i);
        c.last = (c.last + i) & 3;
        write_gps_time(c, time);
        return;
      }
    }
    enc.encode_symbol(d == 0 ? c.gpstime_0diff : c.gpstime_multi, d == 0 ? zero_diff_full : multi_full);
    write_full_gps_time(c, time);
    c.last_time[c.last] = time;
    return;
  }
  const std::int32_t diff = static_cast<std::int32_t>(diff64);
  // The first difference of a sequence is coded from zero and stored as its difference.
  if (d == 0) {
    enc.encode_symbol(c.gpstime_0diff, 0);
    c.gpstime.encode(0, diff, 0);
    d = diff;
    counter = 0;
    c.last_time[c.last] = time;
    return;
  }
  // d is nonzero here. Rounding is to nearest, halves away from zero. For example, d = 1000 and
  // diff = 2600 give 2.6, then 3, then multiple 3 coded against 3000.
  const double quotient = static_cast<double>(diff) / static_cast<double>(d);
  const std::int64_t q =
      quotient >= 0 ? static_cast<std::int64_t>(quotient + 0.5) : static_cast<std::int64_t>(quotient - 0.5);
  auto extreme = [&]() {
    if (++counter > 3) {
      d = diff;
      counter = 0;
    }
  };
  if (q == 1) {
    enc.encode_symbol(c.gpstime_multi, 1);
    c.gpstime.encode(d, diff, 1);
    counter = 0;
  } else if (q >= 2 && q < multi_max) {
    const std::int32_t multiple = static_cast<std::int32_t>(q);
    enc.encode_symbol(c.gpstime_multi, static_cast<std::uint32_t>(multiple));
    c.gpstime.encode(multiply_wrapping(multiple, d), diff, multiple < 10 ? 2 : 3);
  } else if (q >= multi_max) {
    enc.encode_symbol(c.gpstime_multi, multi_max);
    c.gpstime.encode(multiply_wrapping(multi_max, d), diff, 4);
    extreme();
  } else if (q > multi_min && q < 0) {
    const std::int32_t multiple = static_cast<std::int32_t>(q);
    enc.encode_symbol(c.gpstime_multi, static_cast<std::uint32_t>(multi_max - multiple));
    c.gpstime.encode(multiply_wrapping(multiple, d), diff, 5);
  } else if (q <= multi_min) {
    enc.encode_symbol(c.gpstime_multi, static_cast<std::uint32_t>(multi_max - multi_min));
    c.gpstime.encode(multiply_wrapping(multi_min, d), diff, 6);
    extreme();
  } else {
    enc.encode_symbol(c.gpstime_multi, 0);
    c.gpstime.encode(0, diff, 7);
    extreme();
  }
  c.last_time[c.last] = time;
}

// Through the stored record: the codec's code exists once, in write_record.
bool LASitemEncoderPOINT14v3::write(const std::uint8_t* item, std::uint32_t& context) {
  std::uint8_t record[sizeof(point14_record)];
  point14_item_to_record(item, record);
  write_record(record, context);
  return true;
}

[[gnu::flatten]] void LASitemEncoderPOINT14v3::write_record(const std::uint8_t* record, std::uint32_t& context) {
  point14_record p;
  // Copying into a local gives an aligned record, whatever the alignment of the caller's bytes.
  std::memcpy(&p, record, sizeof(p));
  encode_point(p, context);
}

// The point comes by value: a copy no store through the models can touch.
[[gnu::flatten]] void LASitemEncoderPOINT14v3::encode_point(const point14_record p, std::uint32_t& context) {
  const std::uint32_t channel = (p.flags >> 4) & 3;
  context_type* c = contexts[current].get();
  // A channel seen before in this chunk predicts from its own last point; a
  // new one starts from the current channel's.
  const point14_record& last = channel != current && !fresh[channel] ? contexts[channel]->last_item : c->last_item;

  const std::uint32_t lr = last.returns & 15, ln = last.returns >> 4;
  const std::uint32_t r = p.returns & 15, n = p.returns >> 4;
  // Compared as bits: a time of -0 after 0 is a change that must survive.
  const std::uint32_t g = p.gps_time != last.gps_time;
  // For example, lr = 15 and r = 0 give (15 + 1) & 15 = 0, which is kind 1.
  const std::uint32_t return_kind = r == lr ? 0 : r == ((lr + 1) & 15) ? 1 : r == ((lr + 15) & 15) ? 2 : 3;
  // The bits are: 6 channel, 5 point source, 4 time, 3 scan angle, 2 number of returns, and 0 and
  // 1 the return kind.
  const std::uint32_t changed = (channel != current) << 6 | (p.point_source_ID != last.point_source_ID) << 5 | g << 4 |
                                (p.scan_angle != last.scan_angle) << 3 | (n != ln) << 2 | return_kind;
  AcEncoder& enc = layers.encoder(point14_layer_channel_returns_XY);
  enc.encode_symbol(c->changed_values[last_return_pattern(c->last_item, c->gps_time_change)], changed);
  if (changed & 64) {
    // Sends the step minus one. For example, current 3 and channel 1 give (1 - 3 - 1) & 3 = 1, and
    // the decoder adds back 1 + 1.
    enc.encode_symbol(c->scanner_channel, (channel - current - 1) & 3);
    if (fresh[channel]) {
      // Seeds from the old channel's last point, as the decoder does, so both sides predict from
      // identical data.
      context_at(channel).init(c->last_item, c->gps_time_change);
      fresh[channel] = false;
    }
    current = channel;
    c = contexts[current].get();
    context = current;
  } else if (version >= 4) {
    context = current;
  }
  point14_record& L = c->last_item;

  if (changed & 4) enc.encode_symbol(c->number_of_returns[ln], n);
  if (return_kind == 3) {
    if (g) {
      enc.encode_symbol(c->return_number[lr], r);
    } else {
      enc.encode_symbol(c->return_number_gps_same, (r - lr - 2) & 15);
    }
  }
  const std::uint32_t m = point14_return_map[n][r];
  const std::uint32_t l = point14_return_level[n][r];
  const std::uint32_t cpr = (r == 1 ? 2 : 0) + (r >= n ? 1 : 0);

  const std::int32_t diff_x = sub_wrapping(p.X, L.X);
  c->dX.encode(c->last_x_diff_median5[m << 1 | g].get(), diff_x, n == 1);
  c->last_x_diff_median5[m << 1 | g].add(diff_x);
  const std::int32_t diff_y = sub_wrapping(p.Y, L.Y);
  c->dY.encode(c->last_y_diff_median5[m << 1 | g].get(), diff_y, k_context(c->dX.k, 20, n));
  c->last_y_diff_median5[m << 1 | g].add(diff_y);

  // Every value is coded. The changed flag records that some point of the chunk differed from its
  // predecessor in this group.
  c->Z.encode(c->last_Z[l], p.Z, k_context((c->dX.k + c->dY.k) / 2, 18, n));
  c->last_Z[l] = p.Z;
  layers[point14_layer_Z].changed |= p.Z != L.Z;

  layers.encoder(point14_layer_classification)
      .encode_symbol(c->classification[((L.classification & 31u) << 1) + (cpr == 3)], p.classification);
  layers[point14_layer_classification].changed |= p.classification != L.classification;

  // The flags are compared without the channel bits.
  const std::uint32_t last_flags = flags_symbol(L), flags = flags_symbol(p);
  layers.encoder(point14_layer_flags).encode_symbol(c->flags[last_flags], flags);
  layers[point14_layer_flags].changed |= flags != last_flags;

  const std::uint32_t slot = cpr << 1 | g;
  c->intensity.encode(c->last_intensity[slot], p.intensity, cpr);
  c->last_intensity[slot] = p.intensity;
  layers[point14_layer_intensity].changed |= p.intensity != L.intensity;

  // The scan angle is coded only on change, so coding it alone marks the layer.
  if (changed & 8) {
    c->scan_angle.encode(L.scan_angle, p.scan_angle, g);
    layers[point14_layer_scan_angle].changed = true;
  }

  layers.encoder(point14_layer_user_data).encode_symbol(c->user_data[L.user_data / 4], p.user_data);
  layers[point14_layer_user_data].changed |= p.user_data != L.user_data;

  if (changed & 32) {
    c->point_source_ID.encode(L.point_source_ID, p.point_source_ID);
    layers[point14_layer_point_source].changed = true;
  }
  if (g) {
    write_gps_time(*c, p.gps_time);
    layers[point14_layer_gps_time].changed = true;
  }
  // The whole point becomes the prediction, including its channel bits.
  L = p;
  c->gps_time_change = static_cast<std::int32_t>(g);
}

}  // namespace tinrise
