// The file header of a LAY file: 56 bytes of its own, then a copy of the point
// file's header that ties the layers to that one point file.
#pragma once

#include <cstdint>
#include <string>

#include "las/core/bytestream_in.h"
#include "las/core/bytestream_out.h"
#include "las/core/las_header.h"

namespace tinrise {

inline constexpr std::uint32_t lay_header_size_legacy = 276;  // copied version_minor below 4
inline constexpr std::uint32_t lay_header_size_extended = 404;

// The layered reader and the layer writer check a LAY header with different
// wording and, for global_encoding, different severity.
enum class LAYheaderCheck { reader, writer };

struct LAYfileHeader {
  std::uint32_t num_layers = 0;
  std::uint32_t offset_to_layers = 0;
};

// The LAY file of a point file: the point file's name (with a directory, only
// the part after its last '/', ':' or '\\', joined to the directory with '/')
// whose last three characters become "lay": tile.las and tile.kpz give tile.lay.
std::string lay_file_name(const std::string& point_file_name, const std::string& directory);

// The byte length of the header written for this point file header.
std::uint32_t lay_header_size(const LASheader& header);

// Writes the LAY header for `header` with num_layers; prints the failing
// field's line and returns false on a write failure.
bool write_lay_file_header(ByteStreamOut& stream, const LASheader& header, std::uint32_t num_layers);

// Reads a LAY header and checks its copy against the point file's `header`.
// On success the stream stands at the end of the header (not necessarily at
// offset_to_layers: the caller seeks there).
bool read_lay_file_header(ByteStreamIn& stream, const LASheader& header, LAYheaderCheck check, LAYfileHeader& lay);

}  // namespace tinrise
