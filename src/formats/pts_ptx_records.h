// The records a text reader leaves in the header of PTS and PTX input, so
// that a text writer can write the same layout again: the intensity mapping
// and parse string (PTS, "Pelotrax" record 2000) and, for PTX, the scan grid
// and its matrices (record 2001).
#pragma once

#include <cstdint>
#include <cstring>

namespace tinrise {

inline constexpr char pts_ptx_user_id[] = "Pelotrax";
inline constexpr std::uint16_t pts_record_id = 2000;
inline constexpr std::uint16_t ptx_record_id = 2001;
inline constexpr std::uint16_t pts_record_length = 32;
inline constexpr std::uint16_t ptx_record_length = 272;

struct PTSinfo {
  float translate_intensity = 0.0f;
  float scale_intensity = 1.0f;
  char parse_string[16] = {};  // at most 15 characters
};

struct PTXinfo : PTSinfo {
  std::int64_t ncols = 0;
  std::int64_t nrows = 0;
  double translation[3] = {};
  double rotation[9] = {};         // by rows
  double transformation[16] = {};  // by rows
};

// Stored layout: little-endian, as on the machines this runs on.
inline void pts_info_to_bytes(const PTSinfo& info, std::uint8_t* bytes) {
  std::memset(bytes, 0, pts_record_length);
  std::memcpy(bytes, &info.translate_intensity, 4);
  std::memcpy(bytes + 4, &info.scale_intensity, 4);
  std::memcpy(bytes + 16, info.parse_string, 15);
}

inline void ptx_info_to_bytes(const PTXinfo& info, std::uint8_t* bytes) {
  pts_info_to_bytes(info, bytes);
  std::memcpy(bytes + 32, &info.ncols, 8);
  std::memcpy(bytes + 40, &info.nrows, 8);
  std::memcpy(bytes + 48, info.translation, 24);
  std::memcpy(bytes + 72, info.rotation, 72);
  std::memcpy(bytes + 144, info.transformation, 128);
}

inline void pts_info_from_bytes(const std::uint8_t* bytes, PTSinfo& info) {
  std::memcpy(&info.translate_intensity, bytes, 4);
  std::memcpy(&info.scale_intensity, bytes + 4, 4);
  std::memcpy(info.parse_string, bytes + 16, 15);
  info.parse_string[15] = '\0';
}

inline void ptx_info_from_bytes(const std::uint8_t* bytes, PTXinfo& info) {
  pts_info_from_bytes(bytes, info);
  std::memcpy(&info.ncols, bytes + 32, 8);
  std::memcpy(&info.nrows, bytes + 40, 8);
  std::memcpy(info.translation, bytes + 48, 24);
  std::memcpy(info.rotation, bytes + 72, 72);
  std::memcpy(info.transformation, bytes + 144, 128);
}

}  // namespace tinrise
