// The US state plane zones of '-sp27' and '-sp83': zone name -> EPSG code of
// the projected system, per datum and projection family. Used by the
// projection parser, which then sets the code like '-epsg'.
#pragma once

#include <cstdint>
#include <span>

namespace tinrise {

struct GeoStatePlaneZone {
  const char* name;
  std::uint16_t epsg_code;
};

enum class GeoStatePlaneDatum { nad27, nad83 };

std::span<const GeoStatePlaneZone> geo_state_plane_lambert(GeoStatePlaneDatum datum);
std::span<const GeoStatePlaneZone> geo_state_plane_transverse_mercator(GeoStatePlaneDatum datum);

}  // namespace tinrise
