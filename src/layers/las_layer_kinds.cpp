// Specialized headers and point codecs of the layer kinds. Encoder and decoder
// of a kind see the same points in the same order and keep the same state.
#include "layers/las_layer_kinds.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace tinrise {

namespace {

// A short read from get_bytes arrives as a thrown int and becomes false, so the caller decides
// what to print.
bool read_bytes(ByteStreamIn& stream, void* bytes, std::size_t size) {
  try {
    stream.get_bytes(bytes, size);
    return true;
  } catch (int) {
    return false;
  }
}

// Writes sizeof(T) bytes of the value in host byte order, so the template argument fixes the width
// on file.
template <typename T>
bool write_value(ByteStreamOut& stream, T value) {
  return stream.write_bytes(&value, sizeof(T));
}

// Chains reads through ok: once a read fails, ok stays false and later calls return 0 without
// reading, so a run of fields needs one check at the end.
std::uint8_t read_u8_or_fail(ByteStreamIn& stream, bool& ok) {
  std::uint8_t value = 0;
  ok = ok && read_bytes(stream, &value, 1);
  return value;
}

}  // namespace

// --- raw bit packing and the dictionary --------------------------------------

bool LayerBitWriter::write(ByteStreamOut& stream, std::uint32_t value, std::uint32_t bits) {
  // Keeps the low `bits` bits of value and stacks them above the `count` bits already pending, so
  // bits must be at most 32 for the mask. Once 32 or more are pending, the low 32 go out as one
  // word and the rest stay. Example: 30 pending plus 5 new makes 35, so one word is written and 3
  // bits remain.
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  pending |= (value & mask) << count;
  count += bits;
  if (count >= 32) {
    const std::uint32_t word = static_cast<std::uint32_t>(pending);
    pending >>= 32;
    count -= 32;
    return write_value(stream, word);
  }
  return true;
}

// Pads the last partial word with zero bits to a full 32 and writes it. With nothing pending
// nothing is written, so a layer that never used the packer adds no bytes here.
bool LayerBitWriter::flush(ByteStreamOut& stream) {
  if (count == 0) return true;
  const std::uint32_t word = static_cast<std::uint32_t>(pending);
  pending = 0;
  count = 0;
  return write_value(stream, word);
}

// Mirrors the writer: when fewer than `bits` bits are held, one 32-bit little-endian word is
// loaded above them, and then the low `bits` are returned. Reading with the same widths in the
// same order as they were written gives back the same values.
std::uint32_t LayerBitReader::read(ByteStreamIn& stream, std::uint32_t bits) {
  if (count < bits) {
    std::uint32_t word;
    stream.read_le32(&word);
    held |= static_cast<std::uint64_t>(word) << count;
    count += 32;
  }
  const std::uint32_t value = static_cast<std::uint32_t>(held & ((std::uint64_t{1} << bits) - 1));
  held >>= bits;
  count -= bits;
  return value;
}

void LayerDictionary::append(std::uint32_t value) {
  // Damaged data can escape with values already listed; the list stays bounded.
  if (count == capacity) return;
  values[count++] = value;
  // The escape index is count itself, so it has to fit in width bits. When count reaches 1 <<
  // width, width grows by one. Example: width 2 holds indices 0..3; after the fourth value count
  // is 4 and width becomes 3.
  if (count == (1u << width)) width++;
}

// The first value goes out bare in max_value_bits. Each later value goes out as its list index in
// width bits, or as the escape index count followed by the value in max_value_bits, after which
// the value joins the list. Encoder and decoder append at the same moments, so their lists and
// widths stay equal.
bool LayerDictionary::encode(LayerBitWriter& bits, ByteStreamOut& stream, std::uint32_t value) {
  if (count == 0) {
    append(value);
    return bits.write(stream, value, max_value_bits);
  }
  for (std::uint32_t i = 0; i < count; i++) {
    if (values[i] == value) return bits.write(stream, i, width);
  }
  // The escape uses the width from before append, the same width the decoder reads it with.
  const bool ok = bits.write(stream, count, width) && bits.write(stream, value, max_value_bits);
  append(value);
  return ok;
}

// Returns the value with its top bit cleared, so a decoded value is never negative and -1 can mark
// an index past the escape code. Example: with the list {5, 9}, index 1 gives 9, index 2 reads a
// new value and index 3 gives -1.
std::int32_t LayerDictionary::decode(LayerBitReader& bits, ByteStreamIn& stream) {
  if (count == 0) {
    const std::uint32_t value = bits.read(stream, max_value_bits);
    append(value);
    return static_cast<std::int32_t>(value & 0x7FFFFFFF);
  }
  const std::uint32_t index = bits.read(stream, width);
  if (index < count) return static_cast<std::int32_t>(values[index] & 0x7FFFFFFF);
  if (index > count) return -1;
  const std::uint32_t value = bits.read(stream, max_value_bits);
  append(value);
  return static_cast<std::int32_t>(value & 0x7FFFFFFF);
}

// Builds one model per context, each over `symbols` symbols, with compress choosing encoder or
// decoder models, and clears fresh for every context.
void LayerModelSet::create(std::uint32_t contexts, std::uint32_t symbols, bool compress) {
  models.clear();
  models.reserve(contexts);
  for (std::uint32_t i = 0; i < contexts; i++) models.emplace_back(symbols, compress);
  fresh.assign(contexts, 0);
}

// --- compressed kinds ----------------------------------------------------------

bool LASlayerCompressed::start_encoding(ByteStreamOut& stream) {
  // The encoder is bound to the stream before create_models runs, because the kinds build their
  // coders on top of it.
  encoder = std::make_unique<AcEncoder>();
  if (!encoder->init(&stream)) return false;
  create_models(true);
  return true;
}

bool LASlayerCompressed::finish_encoding() {
  // done() writes the coder's final bytes, and the reset leaves no encoder for any later point.
  if (encoder) encoder->done();
  encoder.reset();
  return true;
}

bool LASlayerCompressed::start_decoding(ByteStreamIn& stream) {
  decoder = std::make_unique<AcDecoder>();
  // Decoder start-up on a stream too short for it throws an int, which is reported here as
  // unreadable layer data.
  try {
    if (!decoder->init(&stream)) return false;
  } catch (int) {
    std::fprintf(stderr, "ERROR: reading start of layer data\n");
    return false;
  }
  create_models(false);
  return true;
}

// --- replace classification raw ------------------------------------------------

bool LASlayerReplaceClassificationRaw::write_specialized_header(ByteStreamOut& stream) {
  // An offset_to_data of 3 covers its own two bytes and the one byte of max_value_bits.
  return write_value<std::uint16_t>(stream, 3) && write_value(stream, static_cast<std::uint8_t>(max_value_bits));
}

bool LASlayerReplaceClassificationRaw::read_specialized_header(ByteStreamIn& stream) {
  std::uint32_t offset_to_data = 0;
  if (!read_offset_to_data(stream,
                           3, "ERROR: layer replace classification raw specialized header has offset_to_data %d < 3\n",
                           offset_to_data)) {
    return false;
  }
  bool ok = true;
  max_value_bits = read_u8_or_fail(stream, ok);
  if (!ok) return false;
  // The bits of one value must fit the 32-bit words of the packing.
  if (max_value_bits == 0 || max_value_bits > 32) {
    std::fprintf(stderr, "ERROR: layer replace classification raw specialized has unsupported max_value_bits of %d\n",
                 static_cast<int>(max_value_bits));
    return false;
  }
  return skip_surplus(stream, offset_to_data, 3);
}

bool LASlayerReplaceClassificationRaw::start_encoding(ByteStreamOut&) {
  // Each layer starts with a fresh dictionary and packer, matched in start_decoding, so both sides
  // begin with an empty list.
  dictionary = LayerDictionary(max_value_bits);
  bit_writer = LayerBitWriter();
  return true;
}

// The final partial word has to be flushed for the decoder to read the last values.
bool LASlayerReplaceClassificationRaw::finish_encoding() { return bit_writer.flush(*outstream); }

bool LASlayerReplaceClassificationRaw::start_decoding(ByteStreamIn&) {
  dictionary = LayerDictionary(max_value_bits);
  bit_reader = LayerBitReader();
  return true;
}

bool LASlayerReplaceClassificationRaw::encode_point(const LASpoint& point, const LASpoint& read_point) {
  // Ignoring is judged on read_point, the point as read, because apply_to_point sees that same
  // point before this layer changes it; both sides must skip the same points.
  if (is_ignored(read_point)) return true;
  return dictionary.encode(bit_writer, *outstream, point.classification);
}

bool LASlayerReplaceClassificationRaw::apply_to_point(LASpoint& point) {
  if (is_ignored(point)) return true;
  const std::int32_t value = dictionary.decode(bit_reader, *instream);
  // Only codes 0..31 are written into the point. Any other value, or -1 for a bad index, leaves
  // the classification as it was, but the dictionary has still advanced.
  if (value >= 0 && value < 32) {
    point.classification = static_cast<std::uint8_t>(value);
    point.extended_classification = static_cast<std::uint8_t>(value);
  }
  return true;
}

// --- replace user data raw -------------------------------------------------------

bool LASlayerReplaceUserDataRaw::write_specialized_header(ByteStreamOut& stream) {
  // An offset_to_data of 4 covers its own two bytes, one byte of few_values and one of
  // max_value_bits.
  return write_value<std::uint16_t>(stream, 4) && write_value(stream, static_cast<std::uint8_t>(few_values)) &&
         write_value(stream, static_cast<std::uint8_t>(max_value_bits));
}

bool LASlayerReplaceUserDataRaw::read_specialized_header(ByteStreamIn& stream) {
  std::uint32_t offset_to_data = 0;
  if (!read_offset_to_data(stream, 4, "ERROR: layer replace user data raw specialized has offset_to_data %d < 4\n",
                           offset_to_data)) {
    return false;
  }
  bool ok = true;
  few_values = read_u8_or_fail(stream, ok);
  max_value_bits = read_u8_or_fail(stream, ok);
  if (!ok) return false;
  if (max_value_bits == 0 || max_value_bits > 32) {
    std::fprintf(stderr, "ERROR: layer replace user data raw specialized has unsupported max_value_bits of %d\n",
                 static_cast<int>(max_value_bits));
    return false;
  }
  return skip_surplus(stream, offset_to_data, 4);
}

bool LASlayerReplaceUserDataRaw::start_encoding(ByteStreamOut&) {
  dictionary = LayerDictionary(max_value_bits);
  bit_writer = LayerBitWriter();
  return true;
}

bool LASlayerReplaceUserDataRaw::finish_encoding() { return bit_writer.flush(*outstream); }

bool LASlayerReplaceUserDataRaw::start_decoding(ByteStreamIn&) {
  dictionary = LayerDictionary(max_value_bits);
  bit_reader = LayerBitReader();
  return true;
}

bool LASlayerReplaceUserDataRaw::encode_point(const LASpoint& point, const LASpoint& read_point) {
  if (is_ignored(read_point)) return true;
  // The header chooses one of three storage modes: dictionary coding when few_values is set, one
  // whole byte per point when max_value_bits is 8 or more, and otherwise max_value_bits packed
  // bits. Example: with max_value_bits 3, user data 5 is stored as three bits and higher bits are
  // dropped.
  if (few_values) return dictionary.encode(bit_writer, *outstream, point.user_data);
  if (max_value_bits >= 8) return outstream->put_byte(point.user_data);
  return bit_writer.write(*outstream, point.user_data, max_value_bits);
}

bool LASlayerReplaceUserDataRaw::apply_to_point(LASpoint& point) {
  if (is_ignored(point)) return true;
  if (few_values) {
    const std::int32_t value = dictionary.decode(bit_reader, *instream);
    if (value >= 0) point.user_data = static_cast<std::uint8_t>(value);
  } else if (max_value_bits >= 8) {
    // Whole bytes are read straight from the stream rather than through the packer, matching
    // put_byte on the write side.
    point.user_data = static_cast<std::uint8_t>(instream->get_byte());
  } else {
    point.user_data = static_cast<std::uint8_t>(bit_reader.read(*instream, max_value_bits));
  }
  return true;
}

// --- replace Z raw -----------------------------------------------------------------

bool LASlayerReplaceZRaw::write_specialized_header(ByteStreamOut& stream) {
  return write_value<std::uint16_t>(stream, 3) && write_value(stream, static_cast<std::uint8_t>(max_value_bits));
}

bool LASlayerReplaceZRaw::read_specialized_header(ByteStreamIn& stream) {
  std::uint32_t offset_to_data = 0;
  if (!read_offset_to_data(stream, 3, "ERROR: layer replace Z raw specialized has offset_to_data %d < 3\n",
                           offset_to_data)) {
    return false;
  }
  bool ok = true;
  max_value_bits = read_u8_or_fail(stream, ok);
  if (!ok) return false;
  // The codec below handles only the 16-bit and 32-bit widths.
  if (max_value_bits != 16 && max_value_bits != 32) {
    std::fprintf(stderr, "ERROR: layer replace Z raw specialized has unsupported max_value_bits of %d\n",
                 static_cast<int>(max_value_bits));
    return false;
  }
  return skip_surplus(stream, offset_to_data, 3);
}

bool LASlayerReplaceZRaw::encode_point(const LASpoint& point, const LASpoint& read_point) {
  if (is_ignored(read_point)) return true;
  if (max_value_bits == 16) {
    // The 16-bit mode clamps Z to the int16 range before storing, so 40000 is stored as 32767 and
    // -50000 as -32768; only the 32-bit mode keeps every value.
    const std::int32_t z = point.Z < -32768 ? -32768 : point.Z > 32767 ? 32767 : point.Z;
    return write_value(*outstream, static_cast<std::int16_t>(z));
  }
  return write_value(*outstream, point.Z);
}

bool LASlayerReplaceZRaw::apply_to_point(LASpoint& point) {
  if (is_ignored(point)) return true;
  if (max_value_bits == 16) {
    std::int16_t z;
    // The stored 16-bit value is sign-extended into the 32-bit Z.
    instream->get_bytes(&z, 2);
    point.Z = z;
  } else {
    instream->get_bytes(&point.Z, 4);
  }
  return true;
}

// --- replace classification compressed -------------------------------------------

bool LASlayerReplaceClassificationCompressed::set_classifications(const std::vector<std::uint32_t>& list,
                                                                  bool unchanged_allowed) {
  // An empty list stands for the codes 0..31 in order. A list with any entry above 255 is
  // rejected, and the list is left empty.
  classifications.clear();
  if (list.empty()) {
    for (std::uint8_t c = 0; c < 32; c++) classifications.push_back(c);
  }
  for (std::size_t i = 0; i < list.size(); i++) {
    if (list[i] > 255) {
      std::fprintf(stderr, "ERROR: classification[%u] of %u outside valid range\n", static_cast<std::uint32_t>(i),
                   list[i]);
      classifications.clear();
      return false;
    }
    classifications.push_back(static_cast<std::uint8_t>(list[i]));
  }
  allow_unchanged = unchanged_allowed;
  return true;
}

bool LASlayerReplaceClassificationCompressed::write_specialized_header(ByteStreamOut& stream) {
  // Falls back to the default list when none was set, so the stored count is not zero. The offset
  // counts its own two bytes, the count byte, n codes and the flag byte, so 3 codes give 7.
  if (classifications.empty()) set_classifications({}, allow_unchanged);
  const auto n = static_cast<std::uint8_t>(classifications.size());
  return write_value<std::uint16_t>(stream, static_cast<std::uint16_t>(n + 4)) && write_value(stream, n) &&
         stream.write_bytes(classifications.data(), n) &&
         write_value(stream, static_cast<std::uint8_t>(allow_unchanged ? 1 : 0));
}

bool LASlayerReplaceClassificationCompressed::read_specialized_header(ByteStreamIn& stream) {
  std::uint16_t offset_to_data = 0;
  std::uint8_t n = 0;
  if (!read_bytes(stream, &offset_to_data, 2) || !read_bytes(stream, &n, 1)) return false;
  // offset_to_data must cover its own two bytes, the count byte, n codes and the flag byte.
  if (offset_to_data < 3u + n + 1u) {
    std::fprintf(stderr, "ERROR: offset_to_data %d < 3+%u+1\n", static_cast<int>(offset_to_data),
                 static_cast<std::uint32_t>(n));
    return false;
  }
  classifications.resize(n);
  std::uint8_t unchanged = 0;
  if ((n && !read_bytes(stream, classifications.data(), n)) || !read_bytes(stream, &unchanged, 1)) return false;
  allow_unchanged = unchanged != 0;
  return skip_surplus(stream, offset_to_data, 3u + n + 1u);
}

// There are a times four contexts, one for each pair of previous symbol and return kind. With
// exactly two symbols, eight bit models serve the same index, previous (0 or 1) plus 2 × kind.
// With fewer than two symbols nothing is coded at all.
void LASlayerReplaceClassificationCompressed::create_models(bool compress) {
  const std::uint32_t a = symbols();
  previous = 0;
  if (a == 2) {
    bit_models.assign(8, AcBitModel());
  } else if (a > 2) {
    models.create(a * 4, a, compress);
  }
}

bool LASlayerReplaceClassificationCompressed::encode_point(const LASpoint& point, const LASpoint& read_point) {
  if (is_ignored(read_point)) return true;
  const auto n = static_cast<std::uint32_t>(classifications.size());
  std::uint32_t symbol = 0;
  while (symbol < n && classifications[symbol] != point.classification) symbol++;
  if (symbol == n && !allow_unchanged) return false;
  const std::uint32_t a = symbols();
  // Example: with a = 4, a previous symbol of 2 on a last-of-several return (kind 2) gives context
  // 2 + 4 × 2 = 10 of the 16.
  const std::uint32_t context = previous + a * return_kind(read_point);
  if (a == 2) {
    encoder->encode_bit(bit_models[context], symbol);
  } else if (a > 2) {
    encoder->encode_symbol(models[context], symbol);
  }
  // Both sides update previous only for points they actually code, which keeps the contexts in
  // step.
  previous = symbol;
  return true;
}

bool LASlayerReplaceClassificationCompressed::apply_to_point(LASpoint& point) {
  if (is_ignored(point)) return true;
  const std::uint32_t a = symbols();
  const std::uint32_t context = previous + a * return_kind(point);
  std::uint32_t symbol = 0;
  if (a == 2) {
    symbol = decoder->decode_bit(bit_models[context]);
  } else if (a > 2) {
    symbol = decoder->decode_symbol(models[context]);
  }
  if (symbol < classifications.size() && classifications[symbol] < 32) {
    point.classification = classifications[symbol];
    point.extended_classification = classifications[symbol];
  }
  previous = symbol;
  return true;
}

// --- replace flags -------------------------------------------------------------------

void LASlayerReplaceFlag::create_models(bool) {
  // Every flag model restarts, so encoder and decoder begin from the same statistics.
  for (AcBitModel& model : bit_models) model.init();
  previous = 0;
}

// The overlap field, and any field code not listed, takes bit 3 of the extended flags.
std::uint32_t LASlayerReplaceFlag::flag_of(const LASpoint& point) const {
  switch (fields) {
    case layer_fields_withheld_flag: return point.withheld_flag;
    case layer_fields_synthetic_flag: return point.synthetic_flag;
    case layer_fields_keypoint_flag: return point.keypoint_flag;
    default: return (point.extended_classification_flags >> 3) & 1;
  }
}

bool LASlayerReplaceFlag::encode_point(const LASpoint& point, const LASpoint& read_point) {
  if (is_ignored(read_point)) return true;
  const std::uint32_t bit = flag_of(point);
  // The context is the previous coded bit plus twice the return kind, 0..7. Example: previous 1 on
  // an intermediate return (kind 3) uses model 7.
  encoder->encode_bit(bit_models[previous + 2 * return_kind(read_point)], bit);
  previous = bit;
  return true;
}

bool LASlayerReplaceFlag::apply_to_point(LASpoint& point) {
  if (is_ignored(point)) return true;
  const std::uint32_t bit = decoder->decode_bit(bit_models[previous + 2 * return_kind(point)]);
  previous = bit;
  // The extended flags keep synthetic in bit 0, keypoint in 1, withheld in 2, overlap in 3.
  std::uint32_t extended_bit = 3;
  switch (fields) {
    case layer_fields_withheld_flag:
      point.withheld_flag = bit & 1;
      extended_bit = 2;
      break;
    case layer_fields_synthetic_flag:
      point.synthetic_flag = bit & 1;
      extended_bit = 0;
      break;
    case layer_fields_keypoint_flag:
      point.keypoint_flag = bit & 1;
      extended_bit = 1;
      break;
    default:
      break;
  }
  // The legacy flag and its extended bit are set from the same decoded bit so the two agree; the
  // overlap case updates only the extended bit.
  const auto mask = static_cast<std::uint8_t>(1u << extended_bit);
  point.extended_classification_flags =
      bit ? (point.extended_classification_flags | mask) : (point.extended_classification_flags & ~mask);
  return true;
}

// --- replace user data compressed ---------------------------------------------------

bool LASlayerReplaceUserDataCompressed::write_specialized_header(ByteStreamOut& stream) {
  // min_value and max_value are stored as single bytes after the U16 offset of 4.
  return write_value<std::uint16_t>(stream, 4) && write_value(stream, static_cast<std::uint8_t>(min_value)) &&
         write_value(stream, static_cast<std::uint8_t>(max_value));
}

bool LASlayerReplaceUserDataCompressed::read_specialized_header(ByteStreamIn& stream) {
  std::uint32_t offset_to_data = 0;
  if (!read_offset_to_data(stream, 4,
                           "ERROR: layer replace user data compressed specialized has offset_to_data %d < 4\n",
                           offset_to_data)) {
    return false;
  }
  bool ok = true;
  min_value = read_u8_or_fail(stream, ok);
  max_value = read_u8_or_fail(stream, ok);
  if (!ok) return false;
  // An empty range leaves no symbol to code.
  if (max_value < min_value) {
    std::fprintf(stderr, "ERROR: layer replace user data compressed has min_value %u above max_value %u\n", min_value,
                 max_value);
    return false;
  }
  return skip_surplus(stream, offset_to_data, 4);
}

void LASlayerReplaceUserDataCompressed::create_models(bool compress) {
  previous = 0;
  // One context per previous value, each over symbols() values. Below two symbols nothing is
  // coded.
  if (symbols() >= 2) models.create(symbols(), symbols(), compress);
}

bool LASlayerReplaceUserDataCompressed::encode_point(const LASpoint& point, const LASpoint& read_point) {
  if (is_ignored(read_point)) return true;
  // A value outside min..max cannot be coded, and the point fails.
  if (point.user_data < min_value || point.user_data > max_value) return false;
  // Coded as the offset from min_value, so with the range 10..13 user data 12 is coded as 2.
  const std::uint32_t value = point.user_data - min_value;
  if (symbols() >= 2) encoder->encode_symbol(models[previous], value);
  previous = value;
  return true;
}

bool LASlayerReplaceUserDataCompressed::apply_to_point(LASpoint& point) {
  if (is_ignored(point)) return true;
  // With a single value nothing was stored, and the point gets min_value.
  const std::uint32_t value = symbols() >= 2 ? decoder->decode_symbol(models[previous]) : 0;
  point.user_data = static_cast<std::uint8_t>(min_value + value);
  previous = value;
  return true;
}

// --- replace Z compressed ---------------------------------------------------------------

void LASlayerReplaceZCompressed::create_models(bool compress) {
  // The coder sits on whichever arithmetic coder this side holds. last_z is reset so both sides
  // predict the first Z of each return kind from 0.
  coder = compress ? std::make_unique<IntegerCoder>(*encoder, 32, 4, 8, 0)
                   : std::make_unique<IntegerCoder>(*decoder, 32, 4, 8, 0);
  coder->init();
  std::memset(last_z, 0, sizeof(last_z));
}

bool LASlayerReplaceZCompressed::encode_point(const LASpoint& point, const LASpoint& read_point) {
  if (is_ignored(read_point)) {
    // An ignored point keeps its read Z, and that Z still counts toward the new Z bounds.
    bounds_z.add(read_point.Z);
    return true;
  }
  bounds_z.add(point.Z);
  const std::uint32_t k = return_kind(read_point);
  // Each return kind has its own last Z as prediction and its own context, so first, last and
  // intermediate returns are each predicted from their own kind.
  coder->encode(last_z[k], point.Z, k);
  last_z[k] = point.Z;
  return true;
}

bool LASlayerReplaceZCompressed::apply_to_point(LASpoint& point) {
  if (is_ignored(point)) return true;
  const std::uint32_t k = return_kind(point);
  point.Z = coder->decode(last_z[k], k);
  last_z[k] = point.Z;
  return true;
}

bool LASlayerReplaceZCompressed::store_header_changes() {
  // Bounds are stored only after some point was seen, converted from integer to scaled coordinates
  // through the header.
  if (bounds_z.seen && header) {
    header->max_z = header->dequantize_z(bounds_z.max);
    header->min_z = header->dequantize_z(bounds_z.min);
  }
  return true;
}

// --- differences ----------------------------------------------------------------------------

LASlayerDifference::LASlayerDifference(std::uint32_t difference_fields) {
  fields = difference_fields;
  // Setting these bits makes finish_record rewrite the matching header bounds after
  // store_header_changes: 0x300000 covers max_x, min_x, max_y and min_y, and 0x400000 covers max_z
  // and min_z.
  if (has_xy()) modification_mask |= 0x300000;
  if (has_z()) modification_mask |= 0x400000;
}

std::uint32_t LASlayerDifference::context(std::uint32_t axis, std::uint32_t k) const {
  // Z alone codes through one context. With XY or XYZ, each axis has four contexts, one per return
  // kind, so Y of a last return uses 1 × 4 + 2 = 6.
  if (fields == layer_fields_z) return 0;
  return axis * 4 + k;
}

void LASlayerDifference::create_models(bool compress) {
  // Eight contexts for XY and twelve for XYZ; the Z-only layer reserves four but uses only context
  // 0.
  const std::uint32_t contexts = fields == layer_fields_xy ? 8 : fields == layer_fields_z ? 4 : 12;
  coder = compress ? std::make_unique<IntegerCoder>(*encoder, 32, contexts, 8, 0)
                   : std::make_unique<IntegerCoder>(*decoder, 32, contexts, 8, 0);
  coder->init();
  std::memset(last, 0, sizeof(last));
}

bool LASlayerDifference::encode_point(const LASpoint& point, const LASpoint& read_point) {
  const bool ignored = is_ignored(read_point);
  // Bounds come from the final coordinates of every point, using the read values for ignored
  // points because those pass through unchanged.
  const LASpoint& bounded = ignored ? read_point : point;
  if (has_xy()) {
    bounds[0].add(bounded.X);
    bounds[1].add(bounded.Y);
  }
  if (has_z()) bounds[2].add(bounded.Z);
  if (ignored) return true;
  const std::uint32_t k = return_kind(read_point);
  const std::int32_t new_values[3] = {point.X, point.Y, point.Z};
  const std::int32_t read_values[3] = {read_point.X, read_point.Y, read_point.Z};
  for (std::uint32_t axis = 0; axis < 3; axis++) {
    if (axis < 2 ? !has_xy() : !has_z()) continue;
    const std::uint32_t c = context(axis, k);
    // The difference is taken in unsigned arithmetic so it wraps instead of overflowing, and the
    // decoder adds it back the same way. Example: a new X of 1000 against a read X of 990 gives
    // 10, and 990 + 10 restores 1000. last[c] keeps the previous difference as the prediction.
    const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(new_values[axis]) -
                                                      static_cast<std::uint32_t>(read_values[axis]));
    coder->encode(last[c], difference, c);
    last[c] = difference;
  }
  return true;
}

bool LASlayerDifference::apply_to_point(LASpoint& point) {
  if (is_ignored(point)) return true;
  const std::uint32_t k = return_kind(point);
  std::int32_t* coordinates[3] = {&point.X, &point.Y, &point.Z};
  for (std::uint32_t axis = 0; axis < 3; axis++) {
    if (axis < 2 ? !has_xy() : !has_z()) continue;
    const std::uint32_t c = context(axis, k);
    const std::int32_t difference = coder->decode(last[c], c);
    last[c] = difference;
    *coordinates[axis] = static_cast<std::int32_t>(static_cast<std::uint32_t>(*coordinates[axis]) +
                                                   static_cast<std::uint32_t>(difference));
  }
  return true;
}

bool LASlayerDifference::store_header_changes() {
  if (!header) return true;
  // X and Y bounds are gathered together, so bounds[0] being seen stands for both.
  if (bounds[0].seen) {
    header->max_x = header->dequantize_x(bounds[0].max);
    header->min_x = header->dequantize_x(bounds[0].min);
    header->max_y = header->dequantize_y(bounds[1].max);
    header->min_y = header->dequantize_y(bounds[1].min);
  }
  if (bounds[2].seen) {
    header->max_z = header->dequantize_z(bounds[2].max);
    header->min_z = header->dequantize_z(bounds[2].min);
  }
  return true;
}

// --- delete -------------------------------------------------------------------------------

void LASlayerDelete::create_models(bool) {
  for (AcBitModel& model : bit_models) model.init();
  previous = 0;
  deleted = 0;
}

bool LASlayerDelete::encode_point(const LASpoint& point, const LASpoint& read_point) {
  // Kept points, those with the flag clear, go into the inventory from their read values, and
  // store_inventory later turns it into the header's counts and bounds.
  const std::uint32_t bit = point.deleted_flag ? 1 : 0;
  if (!bit) inventory.add(read_point);
  // What point_is_deleted answers: the layers behind this one see the point
  // exactly when a reader of the file would let it through. A point passed
  // over is read back as kept.
  if (is_ignored(read_point)) {
    deleted = 0;
    return true;
  }
  // One bit per coded point, in the context of the previous coded bit.
  encoder->encode_bit(bit_models[previous], bit);
  previous = bit;
  deleted = bit;
  return true;
}

bool LASlayerDelete::apply_to_point(LASpoint& point) {
  // A point passed over keeps its own state and must not inherit the decision
  // taken for the point before it.
  if (is_ignored(point)) {
    deleted = 0;
    return true;
  }
  deleted = decoder->decode_bit(bit_models[previous]);
  previous = deleted;
  point.deleted_flag = deleted;
  return true;
}

namespace {

// Counts and bounds of the points that remain, into the header.
void store_inventory(LASheader* header, const LASpointInventory& inventory) {
  // Nothing is written when the inventory is empty, so the header's counts and bounds stay as they
  // were.
  if (!header || inventory.number_of_point_records == 0) return;
  const std::int64_t count = inventory.number_of_point_records;
  // Legacy 32-bit counts are filled only for point formats below 6 with counts that fit in 32
  // bits; otherwise they are set to 0.
  const bool legacy = header->point_data_format < 6 && count <= std::numeric_limits<std::uint32_t>::max();
  header->number_of_point_records = legacy ? static_cast<std::uint32_t>(count) : 0;
  for (int i = 0; i < 5; i++) {
    // The inventory's counts by return start at index 1, one per return number, so header slot i
    // takes inventory entry i + 1.
    const std::int64_t by_return = inventory.number_of_points_by_return[i + 1];
    header->number_of_points_by_return[i] = legacy ? static_cast<std::uint32_t>(by_return) : 0;
  }
  // Minor version 4 and above also get the 64-bit total and the counts for fifteen returns.
  if (header->version_minor >= 4) {
    header->extended_number_of_point_records = static_cast<std::uint64_t>(count);
    for (int i = 0; i < 15; i++) {
      header->extended_number_of_points_by_return[i] =
          static_cast<std::uint64_t>(inventory.number_of_points_by_return[i + 1]);
    }
  }
  header->max_x = header->dequantize_x(inventory.max_X);
  header->min_x = header->dequantize_x(inventory.min_X);
  header->max_y = header->dequantize_y(inventory.max_Y);
  header->min_y = header->dequantize_y(inventory.min_Y);
  header->max_z = header->dequantize_z(inventory.max_Z);
  header->min_z = header->dequantize_z(inventory.min_Z);
}

}  // namespace

bool LASlayerDelete::store_header_changes() {
  store_inventory(header, inventory);
  return true;
}

// --- append ---------------------------------------------------------------------------------

bool LASlayerAppend::start_encoding(ByteStreamOut& stream) {
  // number_of_points is the count already in the file, taken from the 64-bit field of a version
  // 1.4 header when it is set and from the legacy field otherwise. This layer appends the points
  // past that count.
  if (header) {
    number_of_points = header->version_minor >= 4 && header->extended_number_of_point_records
                           ? static_cast<std::int64_t>(header->extended_number_of_point_records)
                           : header->number_of_point_records;
  }
  counter = 0;
  data_start = stream.tell();
  // The total is known only at the end and is written then.
  return write_value(stream, number_of_points) && write_value(stream, number_of_points);
}

bool LASlayerAppend::encode_point(const LASpoint& point, const LASpoint& read_point) {
  inventory.add(read_point);
  // counter counts every point passed in, so the first number_of_points are only inventoried and
  // each later one is stored. Example: with 100 points in the file, the 101st call (counter 100)
  // stores its point.
  const bool appended = counter++ >= number_of_points;
  if (!appended) return true;
  // Stores 20 bytes starting at the X field, then the GPS time when the point has one;
  // apply_to_point reads back the same layout.
  if (!outstream->write_bytes(&point.X, 20)) return false;
  return !point.has_gps_time || write_value(*outstream, point.gps_time);
}

bool LASlayerAppend::finish_encoding() {
  // total is the number of points seen, but never fewer than the file already had, and it
  // overwrites the second of the two counts written at the start.
  total = counter > number_of_points ? counter : number_of_points;
  return outstream->seek(data_start + 8) && write_value(*outstream, total) && outstream->seek_from_end();
}

bool LASlayerAppend::start_decoding(ByteStreamIn& stream) {
  counter = 0;
  if (!read_bytes(stream, &number_of_points, 8) || !read_bytes(stream, &total, 8)) {
    std::fprintf(stderr, "ERROR: reading start of layer data\n");
    return false;
  }
  return true;
}

bool LASlayerAppend::apply_to_point(LASpoint& point) {
  // Points the file already holds pass untouched. After them, appended points are read until total
  // is reached, and any further call fails.
  if (counter < number_of_points) {
    counter++;
    return true;
  }
  if (counter >= total) return false;
  counter++;
  instream->get_bytes(&point.X, 20);
  if (point.has_gps_time) instream->get_bytes(&point.gps_time, 8);
  return true;
}

bool LASlayerAppend::store_header_changes() {
  store_inventory(header, inventory);
  return true;
}

// --- kinds without a codec here -----------------------------------------------------------


// --- transform --------------------------------------------------------------------------------

bool LASlayerTransform::build_transform() {
  // The transform is rebuilt from the stored option text, so reading parses the same options that
  // writing did.
  transform = std::make_unique<LASpointTransform>();
  if (!transform->parse_text(options.c_str())) return false;
  // With -filtered_transform, the same text is also parsed as a filter, which is attached only
  // when its echo is not empty.
  if (options.find("-filtered_transform") != std::string::npos) {
    auto selection = std::make_unique<LASpointFilter>();
    if (!selection->parse_text(options.c_str())) return false;
    if (!selection->echo().empty()) transform->attach_filter(std::move(selection));
  }
  return true;
}

bool LASlayerTransform::init_reading(ByteStreamIn* stream) {
  return build_transform() && LASlayer::init_reading(stream);
}

bool LASlayerTransform::init_writing(ByteStreamOut* stream) {
  return build_transform() && LASlayer::init_writing(stream);
}

// Nothing is stored per point: the reader reruns the transform, and writing only gathers the read
// points for the header inventory.
bool LASlayerTransform::encode_point(const LASpoint&, const LASpoint& read_point) {
  inventory.add(read_point);
  return true;
}

bool LASlayerTransform::apply_to_point(LASpoint& point) { return transform->apply(point); }

bool LASlayerTransform::store_header_changes() {
  store_inventory(header, inventory);
  return true;
}

// --- filter -----------------------------------------------------------------------------------

bool LASlayerFilter::build_filter() {
  filter = std::make_unique<LASpointFilter>();
  return filter->parse_text(options.c_str());
}

bool LASlayerFilter::init_reading(ByteStreamIn* stream) { return build_filter() && LASlayer::init_reading(stream); }

bool LASlayerFilter::init_writing(ByteStreamOut* stream) { return build_filter() && LASlayer::init_writing(stream); }

bool LASlayerFilter::encode_point(const LASpoint&, const LASpoint& read_point) {
  inventory.add(read_point);
  return true;
}

bool LASlayerFilter::apply_to_point(LASpoint& point) {
  // A dropped point is only flagged as deleted, and a point the filter keeps keeps its existing
  // flag.
  if (filter->drops(point)) point.deleted_flag = 1;
  return true;
}

bool LASlayerFilter::store_header_changes() {
  store_inventory(header, inventory);
  return true;
}

bool LASlayerAddRGBRaw::encode_point(const LASpoint& point, const LASpoint& read_point) {
  if (is_ignored(read_point)) return true;
  // Six bytes of colour per coded point, in host order, read back with get_bytes.
  return outstream->write_bytes(point.rgb, 6);
}

bool LASlayerAddRGBRaw::apply_to_point(LASpoint& point) {
  if (is_ignored(point)) return true;
  instream->get_bytes(point.rgb, 6);
  return true;
}

bool LASlayerAddRGBRaw::write_specialized_header(ByteStreamOut& stream) {
  // An offset of 3 covers its own two bytes and the lower_byte_zero byte.
  return write_value<std::uint16_t>(stream, 3) && write_value(stream, lower_byte_zero);
}

bool LASlayerAddRGBRaw::read_specialized_header(ByteStreamIn& stream) {
  std::uint32_t offset_to_data = 0;
  if (!read_offset_to_data(stream, 3, "ERROR: layer add RGB raw specialized has offset_to_data %d < 3\n",
                           offset_to_data)) {
    return false;
  }
  bool ok = true;
  lower_byte_zero = read_u8_or_fail(stream, ok);
  return ok && skip_surplus(stream, offset_to_data, 3);
}

namespace {

// fold wraps a difference to one byte, and clamp_to_byte limits a prediction to 0..255.
std::uint8_t fold(int value) { return static_cast<std::uint8_t>(value & 255); }
int clamp_to_byte(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

}  // namespace

void LASlayerAddRGBCompressed::create_models(bool compress) {
  const std::uint8_t zero[6] = {};
  std::memset(previous, 0, sizeof(previous));
  // With both bytes, the 16-bit colours go through the RGB12v2 models, starting from an all-zero
  // last colour. Otherwise one 16-symbol model codes the change mask, and byte models 1 to 3 code
  // red, green and blue.
  if (uses_both_bytes) {
    if (compress) {
      encoder_models = std::make_unique<RGB12v2models<AcEncoder>>();
      encoder_models->init(zero);
    } else {
      decoder_models = std::make_unique<RGB12v2models<AcDecoder>>();
      decoder_models->init(zero);
    }
    return;
  }
  mask_model.create(1, 16, compress);
  byte_models.create(4, 256, compress);
}

bool LASlayerAddRGBCompressed::encode_point(const LASpoint& point, const LASpoint& read_point) {
  if (is_ignored(read_point)) return true;
  if (uses_both_bytes) {
    std::uint8_t item[6];
    std::memcpy(item, point.rgb, 6);
    encode_rgb12v2(*encoder, *encoder_models, encoder_models->last_item, item);
    std::memcpy(encoder_models->last_item, item, 6);
    return true;
  }
  std::uint8_t bytes[3];
  for (int i = 0; i < 3; i++) {
    // One byte per channel: the low byte when uses_lower_byte is set, otherwise the high byte.
    bytes[i] = static_cast<std::uint8_t>(uses_lower_byte ? point.rgb[i] & 255 : point.rgb[i] >> 8);
  }
  std::uint32_t mask = 0;
  // Mask bits 0 to 2 mark channels that changed from the previous colour, and bit 3 marks a colour
  // whose three bytes differ. Without bit 3 the decoder copies red into green and blue, so only
  // red is coded.
  for (int i = 0; i < 3; i++) mask |= static_cast<std::uint32_t>(bytes[i] != previous[i]) << i;
  if (!(bytes[0] == bytes[1] && bytes[1] == bytes[2])) mask |= 8;
  encoder->encode_symbol(mask_model[0], mask);
  const int dr = bytes[0] - previous[0];
  if (mask & 1) encoder->encode_symbol(byte_models[1], fold(dr));
  if (mask & 8) {
    // Green is predicted from its previous value moved by red's change, and blue from its previous
    // value moved by half the summed red and green changes. Example: going from 100,100,100 to
    // 110,120,130, red codes 10, green codes 120 − 110 = 10, and blue is predicted as 100 + (10 +
    // 20) / 2 = 115 and codes 15.
    if (mask & 2) encoder->encode_symbol(byte_models[2], fold(bytes[1] - clamp_to_byte(previous[1] + dr)));
    if (mask & 4) {
      const int predicted = clamp_to_byte(previous[2] + (dr + bytes[1] - previous[1]) / 2);
      encoder->encode_symbol(byte_models[3], fold(bytes[2] - predicted));
    }
  }
  std::memcpy(previous, bytes, 3);
  return true;
}

bool LASlayerAddRGBCompressed::apply_to_point(LASpoint& point) {
  if (is_ignored(point)) return true;
  if (uses_both_bytes) {
    std::uint8_t item[6];
    decode_rgb12v2(*decoder, *decoder_models, decoder_models->last_item, item);
    std::memcpy(decoder_models->last_item, item, 6);
    std::memcpy(point.rgb, item, 6);
    return true;
  }
  const std::uint32_t mask = decoder->decode_symbol(mask_model[0]);
  std::uint8_t bytes[3];
  // Each decoded residue is added to the same prediction the encoder used and folded to a byte, so
  // a residue of 10 on a prediction of 110 gives green 120.
  bytes[0] = mask & 1 ? fold(static_cast<int>(decoder->decode_symbol(byte_models[1])) + previous[0]) : previous[0];
  const int dr = bytes[0] - previous[0];
  if (mask & 8) {
    bytes[1] = mask & 2 ? fold(static_cast<int>(decoder->decode_symbol(byte_models[2])) +
                               clamp_to_byte(previous[1] + dr))
                        : previous[1];
    const int predicted = clamp_to_byte(previous[2] + (dr + bytes[1] - previous[1]) / 2);
    bytes[2] = mask & 4 ? fold(static_cast<int>(decoder->decode_symbol(byte_models[3])) + predicted) : previous[2];
  } else {
    bytes[1] = bytes[2] = bytes[0];
  }
  for (int i = 0; i < 3; i++) {
    // Each byte goes back to the side it came from, with the high byte shifted up by 8.
    point.rgb[i] = static_cast<std::uint16_t>(uses_lower_byte ? bytes[i] : bytes[i] << 8);
  }
  std::memcpy(previous, bytes, 3);
  return true;
}

bool LASlayerAddRGBCompressed::prepare_point(LASheader*, LASpoint* point) {
  if (point == nullptr) return false;
  // Gives the point an RGB field when it has none, growing its record by six bytes.
  if (!point->has_rgb) {
    point->has_rgb = true;
    point->point_size += 6;
  }
  return true;
}

bool LASlayerAddRGBCompressed::write_specialized_header(ByteStreamOut& stream) {
  // The offset of 4 is followed by the two one-byte mode flags.
  return write_value<std::uint16_t>(stream, 4) && write_value(stream, uses_both_bytes) &&
         write_value(stream, uses_lower_byte);
}

bool LASlayerAddRGBCompressed::read_specialized_header(ByteStreamIn& stream) {
  std::uint32_t offset_to_data = 0;
  if (!read_offset_to_data(stream, 4, "ERROR: layer add RGB compressed specialized has offset_to_data %d < 4\n",
                           offset_to_data)) {
    return false;
  }
  bool ok = true;
  uses_both_bytes = read_u8_or_fail(stream, ok);
  uses_lower_byte = read_u8_or_fail(stream, ok);
  return ok && skip_surplus(stream, offset_to_data, 4);
}

bool LASlayerOptions::write_specialized_header(ByteStreamOut& stream) {
  // The text's length is a U16; longer option text cannot be stored.
  if (options.size() > 65531) return false;
  const auto length = static_cast<std::uint16_t>(options.size());
  // offset_to_data counts its own two bytes, the two-byte length and the text, so 20 characters
  // give 24.
  return write_value<std::uint16_t>(stream, static_cast<std::uint16_t>(length + 4)) && write_value(stream, length) &&
         (length == 0 || stream.write_bytes(options.data(), length));
}

bool LASlayerOptions::read_specialized_header(ByteStreamIn& stream) {
  std::uint32_t offset_to_data = 0;
  if (!read_offset_to_data(stream, 4,
                           type == layer_type_filter
                               ? "ERROR: layer filter specialized header has offset_to_data %d < 4\n"
                               : "ERROR: layer transform specialized header has offset_to_data %d < 4\n",
                           offset_to_data)) {
    return false;
  }
  std::uint16_t length = 0;
  if (!read_bytes(stream, &length, 2)) return false;
  options.resize(length);
  if (length && !read_bytes(stream, options.data(), length)) return false;
  return skip_surplus(stream, offset_to_data, 4u + length);
}

bool LASlayerAddVLR::write_specialized_header(ByteStreamOut& stream) {
  if (data.size() > 65535) return false;
  const auto length = static_cast<std::uint16_t>(data.size());
  // This kind stores offset_to_data in four bytes. Its 24 covers the offset, the 16-byte user id,
  // the 2-byte record id and the 2-byte length, and the data adds its length.
  return write_value<std::uint32_t>(stream, 24u + length) && stream.write_bytes(user_id, 16) &&
         write_value(stream, record_id) && write_value(stream, length) &&
         (length == 0 || stream.write_bytes(data.data(), length));
}

bool LASlayerAddVLR::read_specialized_header(ByteStreamIn& stream) {
  std::uint32_t offset_to_data = 0;
  if (!read_bytes(stream, &offset_to_data, 4)) return false;
  if (offset_to_data < 24) {
    std::fprintf(stderr, "ERROR: layer add vlr specialized header has offset_to_data %d < 24\n",
                 static_cast<int>(offset_to_data));
    return false;
  }
  std::uint16_t length = 0;
  if (!read_bytes(stream, user_id, 16) || !read_bytes(stream, &record_id, 2) || !read_bytes(stream, &length, 2)) {
    return false;
  }
  data.resize(length);
  if (length && !read_bytes(stream, data.data(), length)) return false;
  return skip_surplus(stream, offset_to_data, 24u + length);
}

bool LASlayerAddVLR::init_reading(ByteStreamIn* stream) {
  // Reading this layer edits the header's VLR list. A record with the same user id and record id
  // gets the new data, and offset_to_point_data moves by the change in length; otherwise a new
  // record is appended.
  if (!LASlayer::init_reading(stream) || header == nullptr) return false;
  const auto length = static_cast<std::uint16_t>(data.size());
  for (LASvariableRecord& vlr : header->vlrs) {
    if (std::memcmp(vlr.user_id, user_id, 16) == 0 && vlr.record_id == record_id) {
      // Example: old data of 100 bytes replaced by 40 lowers the offset by 100 and raises it by
      // 40, a net 60 less.
      header->offset_to_point_data -= vlr.record_length_after_header;
      vlr.record_length_after_header = length;
      vlr.data = data;
      vlr.reserved = 0;
      std::memset(vlr.description, 0, sizeof(vlr.description));
      std::memcpy(vlr.description, default_record_description, sizeof(default_record_description));
      header->offset_to_point_data += length;
      return true;
    }
  }
  LASvariableRecord vlr;
  std::memcpy(vlr.user_id, user_id, 16);
  vlr.record_id = record_id;
  vlr.record_length_after_header = length;
  vlr.data = data;
  std::memcpy(vlr.description, default_record_description, sizeof(default_record_description));
  header->vlrs.push_back(std::move(vlr));
  header->number_of_variable_length_records++;
  // A new record puts its 54-byte record header and its data ahead of the points.
  header->offset_to_point_data += 54u + length;
  return true;
}

void LASlayerReplaceExtended::create_models(bool compress) {
  // Scan angle uses one integer coder, while the return byte, the classification and
  // channel-plus-overlap each get their own symbol model.
  scan_angle = compress ? std::make_unique<IntegerCoder>(*encoder, 32, 8, 8, 0)
                        : std::make_unique<IntegerCoder>(*decoder, 32, 8, 8, 0);
  scan_angle->init();
  return_byte = std::make_unique<AcSymbolModel>(256, compress);
  classification = std::make_unique<AcSymbolModel>(256, compress);
  channel_overlap = std::make_unique<AcSymbolModel>(8, compress);
  return_byte->init();
  classification->init();
  channel_overlap->init();
}

bool LASlayerReplaceExtended::encode_point(const LASpoint& point, const LASpoint& read_point) {
  if (is_ignored(read_point)) return true;
  // The scan angle is coded with 0 in the place where the Z coder passes the previous Z, and
  // always in context 0.
  scan_angle->encode(0, point.extended_scan_angle, 0);
  // The return byte goes with its nibbles swapped: number of returns low.
  encoder->encode_symbol(*return_byte, static_cast<std::uint32_t>(point.extended_number_of_returns) |
                                           static_cast<std::uint32_t>(point.extended_return_number) << 4);
  encoder->encode_symbol(*classification, point.extended_classification);
  // The symbol is channel × 2 plus the overlap bit, so channel 2 with overlap set gives 5; eight
  // symbols cover channels 0..3.
  encoder->encode_symbol(*channel_overlap, static_cast<std::uint32_t>(point.extended_scanner_channel) * 2 +
                                               ((point.extended_classification_flags >> 3) & 1u));
  return true;
}

bool LASlayerReplaceExtended::apply_to_point(LASpoint& point) {
  if (is_ignored(point)) return true;
  point.extended_scan_angle = static_cast<std::int16_t>(scan_angle->decode(0, 0));
  const std::uint32_t swapped = decoder->decode_symbol(*return_byte);
  point.extended_number_of_returns = swapped & 15;
  point.extended_return_number = (swapped >> 4) & 15;
  point.extended_classification = static_cast<std::uint8_t>(decoder->decode_symbol(*classification));
  const std::uint32_t channel = decoder->decode_symbol(*channel_overlap);
  point.extended_scanner_channel = (channel >> 1) & 3;
  // An overlap flag already set stays set.
  point.extended_classification_flags = static_cast<std::uint8_t>(point.extended_classification_flags | (channel & 1) << 3);
  return true;
}

bool LASlayerReplaceExtended::prepare_point(LASheader* point_header, LASpoint* point) {
  if (point_header == nullptr || point == nullptr) return false;
  // The point is re-initialized to the format and record length of point_header before the
  // extended fields are applied.
  return point->init(point_header, point_header->point_data_format, point_header->point_data_record_length,
                     point_header);
}

bool LASlayerReplaceExtended::write_specialized_header(ByteStreamOut& stream) {
  return write_value<std::uint16_t>(stream, 0);
}

bool LASlayerReplaceExtended::read_specialized_header(ByteStreamIn& stream) {
  // This kind stores 0 and counts offset_to_data without itself.
  std::uint16_t offset_to_data = 0;
  if (!read_bytes(stream, &offset_to_data, 2)) return false;
  return skip_surplus(stream, offset_to_data, 0);
}

}  // namespace tinrise
