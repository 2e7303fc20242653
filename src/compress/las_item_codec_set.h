// The item codecs of one point engine (or of one thread of a chunk pool) run
// as one loop per point: for the item lists of the point types (POINT10 with
// GPS time, colour and extra bytes; POINT14 with colour, NIR and extra bytes)
// one function decodes or encodes a whole point with direct calls, the
// pointwise decoders sharing the coder's registers in locals; other lists go
// item by item through the codecs' virtual calls. Used by the point reader
// engine; the chunk pools can decode and encode whole chunks of stored
// records with them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "las/core/las_item.h"

namespace tinrise {

class AcDecoder;
class AcEncoder;
class LASitemDecoder;
class LASitemEncoder;

class LASitemDecoderSet {
 public:
  virtual ~LASitemDecoderSet() = default;
  // The next point of the chunk (after its first, which initialises the
  // decoders) into the point's items, one pointer per item.
  virtual void read(std::uint8_t* const* point) = 0;
  // The next `count` points of the chunk as stored records, one after the
  // other from `records`: the bytes the raw layout of the items gives.
  virtual void read_records(std::uint8_t* records, std::uint32_t count) = 0;
};

class LASitemEncoderSet {
 public:
  virtual ~LASitemEncoderSet() = default;
  // The next point of the chunk (after its first, which initialises the
  // encoders) from the point's items.
  virtual void write(const std::uint8_t* const* point) = 0;
  // The next `count` points of the chunk from stored records, one after the
  // other from `records`.
  virtual void write_records(const std::uint8_t* records, std::uint32_t count) = 0;
};

// The set of `decoders` (one per item of `items`, in order, all made on
// `decoder`; not owned, and they must outlive the set).
std::unique_ptr<LASitemDecoderSet> create_item_decoder_set(AcDecoder& decoder,
                                                           const std::vector<std::unique_ptr<LASitemDecoder>>& decoders,
                                                           const std::vector<LASitem>& items);
std::unique_ptr<LASitemEncoderSet> create_item_encoder_set(AcEncoder& encoder,
                                                           const std::vector<std::unique_ptr<LASitemEncoder>>& encoders,
                                                           const std::vector<LASitem>& items);

}  // namespace tinrise
