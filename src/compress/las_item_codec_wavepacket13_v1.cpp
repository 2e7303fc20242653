// WAVEPACKET13 version 1: the decoder and its mirror, the encoder. The item's
// last 28 bytes: offset (u64) at 0, packet size (u32) at 8, then return point,
// x(t), y(t), z(t) at 12 to 24, floats handled as the integers of their bits.
#include "compress/las_item_codec_wavepacket13_v1.h"

#include <cstring>

namespace tinrise {

namespace {

// The four ways an offset is coded. same_offset keeps the last offset, next_packet adds the last
// packet size, offset_step codes a difference, and full_offset writes all 64 bits.
enum : std::uint32_t { same_offset = 0, next_packet = 1, offset_step = 2, full_offset = 3 };

// get and put go through memcpy, so unaligned item bytes can be read and written in the machine's
// byte order.
template <typename T>
T get(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <typename T>
void put(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

}  // namespace

template <class Coder>
void WAVEPACKET13v1models<Coder>::init(const std::uint8_t* item) {
  last_offset_diff = 0;
  last_kind = 0;
  packet_index.init();
  for (AcSymbolModel& model : offset_kind) model.init();
  offset_diff.init();
  packet_size.init();
  return_point.init();
  xyz.init();
  // The last item skips byte 0, the packet index, which has a model of its own and no prediction.
  // Field offsets in `last` are therefore one less than in the item.
  std::memcpy(last_item, item + 1, 28);
}

template struct WAVEPACKET13v1models<AcDecoder>;
template struct WAVEPACKET13v1models<AcEncoder>;

bool LASitemDecoderWAVEPACKET13v1::init(std::uint8_t* item, std::uint32_t&) {
  m.init(item);
  return true;
}

void decode_wavepacket13v1(AcDecoder& dec, WAVEPACKET13v1models<AcDecoder>& m, std::uint8_t* last, std::uint8_t* item) {
  item[0] = static_cast<std::uint8_t>(dec.decode_symbol(m.packet_index));
  // The kind's model is chosen by the previous kind and then replaced by the new one. The encoder
  // at its own step does the same, so both must update in this order.
  m.last_kind = dec.decode_symbol(m.offset_kind[m.last_kind]);
  const std::uint64_t last_offset = get<std::uint64_t>(last);
  // next_packet reads the previous packet size at last + 8 before that field is decoded again
  // below. This is why the size is updated only afterwards.
  if (m.last_kind == next_packet) {
    put<std::uint64_t>(last, last_offset + get<std::uint32_t>(last + 8));
  } else if (m.last_kind == offset_step) {
    m.last_offset_diff = m.offset_diff.decode(m.last_offset_diff);
    put<std::uint64_t>(last, last_offset + static_cast<std::uint64_t>(static_cast<std::int64_t>(m.last_offset_diff)));
  } else if (m.last_kind == full_offset) {
    put<std::uint64_t>(last, dec.read_int64());
  }
  // The remaining fields are each decoded against their previous value and stored in place. For
  // xyz, the index i selects the component.
  put<std::int32_t>(last + 8, m.packet_size.decode(get<std::int32_t>(last + 8)));
  put<std::int32_t>(last + 12, m.return_point.decode(get<std::int32_t>(last + 12)));
  for (std::uint32_t i = 0; i < 3; i++) {
    put<std::int32_t>(last + 16 + 4 * i, m.xyz.decode(get<std::int32_t>(last + 16 + 4 * i), i));
  }
  std::memcpy(item + 1, last, 28);
}

void LASitemDecoderWAVEPACKET13v1::read(std::uint8_t* item, std::uint32_t&) {
  decode_wavepacket13v1(dec, m, m.last_item, item);
}

bool LASitemEncoderWAVEPACKET13v1::init(const std::uint8_t* item, std::uint32_t&) {
  m.init(item);
  return true;
}

void encode_wavepacket13v1(AcEncoder& enc, WAVEPACKET13v1models<AcEncoder>& m, const std::uint8_t* last,
                           const std::uint8_t* item) {
  enc.encode_symbol(m.packet_index, item[0]);
  const std::uint64_t offset = get<std::uint64_t>(item + 1);
  // For example, a last offset of 1000 and a packet size of 256 give these kinds: new offset 1256
  // is next_packet, 1000 is same_offset, 1100 is offset_step with 100, and a gap too large for
  // int32 is full_offset.
  const std::int64_t diff = static_cast<std::int64_t>(offset - get<std::uint64_t>(last));
  std::uint32_t kind;
  // The int32 range is tested first, so the int32 casts in the later branches are exact.
  if (diff != static_cast<std::int32_t>(diff)) {
    kind = full_offset;
  } else if (diff == 0) {
    kind = same_offset;
  } else if (diff == static_cast<std::int64_t>(get<std::uint32_t>(last + 8))) {
    kind = next_packet;
  } else {
    kind = offset_step;
  }
  enc.encode_symbol(m.offset_kind[m.last_kind], kind);
  m.last_kind = kind;
  if (kind == offset_step) {
    m.offset_diff.encode(m.last_offset_diff, static_cast<std::int32_t>(diff));
    m.last_offset_diff = static_cast<std::int32_t>(diff);
  } else if (kind == full_offset) {
    enc.write_int64(offset);
  }
  // Fields are read from the item one byte further on than from `last`, because the item keeps its
  // packet index at byte 0.
  m.packet_size.encode(get<std::int32_t>(last + 8), get<std::int32_t>(item + 9));
  m.return_point.encode(get<std::int32_t>(last + 12), get<std::int32_t>(item + 13));
  for (std::uint32_t i = 0; i < 3; i++) {
    m.xyz.encode(get<std::int32_t>(last + 16 + 4 * i), get<std::int32_t>(item + 17 + 4 * i), i);
  }
}

bool LASitemEncoderWAVEPACKET13v1::write(const std::uint8_t* item, std::uint32_t&) {
  encode_wavepacket13v1(enc, m, m.last_item, item);
  // Encoding reads `last` but never writes it, so the last item is updated only here, after the
  // whole point is coded.
  std::memcpy(m.last_item, item + 1, 28);
  return true;
}

}  // namespace tinrise
