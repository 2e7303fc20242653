// Picks the compressed item decoder or encoder of an item by its type and
// codec version. Used by the point engines' set-up.
#pragma once

#include <cstdint>
#include <memory>

#include "las/core/las_item.h"

namespace tinrise {

class AcDecoder;
class AcEncoder;
class LASitemDecoder;
class LASitemEncoder;

// Null when no codec exists for the item's type, size and version here, or
// when the item's codec is not of the chunk kind asked for: layered chunks
// (compressor 3) hold only the POINT14 family, the others only the rest. A
// layered decoder decodes only the layers `decompress_selective` names.
std::unique_ptr<LASitemDecoder> create_item_decoder(const LASitem& item, AcDecoder& decoder, bool layered = false,
                                                    std::uint32_t decompress_selective = 0xFFFFFFFF);
std::unique_ptr<LASitemEncoder> create_item_encoder(const LASitem& item, AcEncoder& encoder, bool layered = false);

}  // namespace tinrise
