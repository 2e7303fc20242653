// The DTM reader: the header's fields with a message for each that is
// missing, the GeoTIFF keys of its coordinate system, then the cells.
#include "formats/las_reader_dtm.h"

#include <cstdio>
#include <cstring>

#include "formats/vendor_header.h"

namespace tinrise {
namespace {

// The fixed header length; the cells start right after it.
constexpr int dtm_header_size = 200;
constexpr int first_pass_buffer = 524288;

// Only looked up by zone code in dtm_geo_keys.
struct StatePlaneZone {
  std::uint16_t zone, epsg;
};

// NAD83 state plane zone codes and their EPSG codes.
constexpr StatePlaneZone state_plane_zones[] = {
    {101, 26929},  {102, 26930},  {201, 26948},  {202, 26949},  {203, 26950},  {301, 26951},  {302, 26952},
    {401, 26941},  {402, 26942},  {403, 26943},  {404, 26944},  {405, 26945},  {406, 26946},  {501, 26953},
    {502, 26954},  {503, 26955},  {600, 26956},  {700, 26957},  {901, 26958},  {902, 26959},  {903, 26960},
    {1001, 26966}, {1002, 26967}, {1101, 26968}, {1102, 26969}, {1103, 26970}, {1201, 26971}, {1202, 26972},
    {1301, 26973}, {1302, 26974}, {1401, 26975}, {1402, 26976}, {1501, 26977}, {1502, 26978}, {1601, 2205},
    {1602, 26980}, {1701, 26981}, {1702, 26982}, {1801, 26983}, {1802, 26984}, {1900, 26985}, {2001, 26986},
    {2002, 26987}, {2111, 26988}, {2112, 26989}, {2113, 26990}, {2201, 26991}, {2202, 26992}, {2203, 26993},
    {2301, 26994}, {2302, 26995}, {2401, 26996}, {2402, 26997}, {2403, 26998}, {2500, 32100}, {2600, 32104},
    {2701, 32107}, {2702, 32108}, {2703, 32109}, {2800, 32110}, {2900, 32111}, {3001, 32112}, {3002, 32113},
    {3003, 32114}, {3101, 32115}, {3102, 32116}, {3103, 32117}, {3104, 32118}, {3200, 32119}, {3301, 32120},
    {3302, 32121}, {3401, 32122}, {3402, 32123}, {3501, 32124}, {3502, 32125}, {3601, 32126}, {3602, 32127},
    {3701, 32128}, {3702, 32129}, {3800, 32130}, {3900, 32133}, {4001, 32134}, {4002, 32135}, {4100, 32136},
    {4201, 32137}, {4202, 32138}, {4203, 32139}, {4204, 32140}, {4205, 32141}, {4301, 32142}, {4302, 32143},
    {4303, 32144}, {4400, 32145}, {4501, 32146}, {4502, 32147}, {4601, 32148}, {4602, 32149}, {4701, 32150},
    {4702, 32151}, {4801, 32152}, {4802, 32153}, {4803, 32154}, {4901, 32155}, {4902, 32156}, {4903, 32157},
    {4904, 32158}, {5001, 26931}, {5002, 26932}, {5003, 26933}, {5004, 26934}, {5005, 26935}, {5006, 26936},
    {5007, 26937}, {5008, 26938}, {5009, 26939}, {5010, 26940}, {5101, 26961}, {5102, 26962}, {5103, 26963},
    {5104, 26964}, {5105, 26965}, {5200, 32161},
};

// memcpy reads unaligned offsets in host byte order.
template <class T>
T field(const std::uint8_t* bytes, int offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof(T));
  return value;
}

}  // namespace

std::vector<LASdtmGeoKey> dtm_geo_keys(int coordinate_system, int coordinate_zone, int horizontal_datum,
                                       int horizontal_units, int vertical_units, int vertical_datum) {
  std::vector<LASdtmGeoKey> keys;
  // An epsg left at 0 adds neither the model key nor the projection key.
  int epsg = 0;
  // System 2 with zone 1 to 160. Datum 1 needs zone 3 to 22, giving 26700 + zone. Datum 2 gives
  // 26900 + zone for zones 3 to 22, or 25800 + zone for zones 28 to 38. Datum 3 gives 32600 +
  // zone. For example, zone 17 with datum 2 gives 26917; any other datum gives nothing and prints
  // nothing.
  if (coordinate_system == 2 && coordinate_zone >= 1 && coordinate_zone <= 160) {
    if (horizontal_datum == 1) {
      if (coordinate_zone >= 3 && coordinate_zone <= 22) {
        epsg = 26700 + coordinate_zone;
      } else {
        std::fprintf(stderr, "UTM zone %d for NAD27 out-of-range\n", coordinate_zone);
      }
    } else if (horizontal_datum == 2) {
      if (coordinate_zone >= 3 && coordinate_zone <= 22) {
        epsg = 26900 + coordinate_zone;
      } else if (coordinate_zone >= 28 && coordinate_zone <= 38) {
        epsg = 25800 + coordinate_zone;
      } else {
        std::fprintf(stderr, "UTM zone %d for NAD83 out-of-range\n", coordinate_zone);
      }
    } else if (horizontal_datum == 3) {
      epsg = 32600 + coordinate_zone;
    }
  } else if (coordinate_system == 3 && horizontal_datum == 2) {
    // The whole table is scanned; a zone not in it leaves epsg 0 and is reported. Other system and
    // datum pairs give no projection silently.
    for (const StatePlaneZone& entry : state_plane_zones) {
      if (entry.zone == coordinate_zone) epsg = entry.epsg;
    }
    if (epsg == 0) std::fprintf(stderr, "state plane NAD83 zone %d not implemented\n", coordinate_zone);
  }
  if (epsg != 0) {
    keys.push_back({1024, 1});  // GTModelTypeGeoKey: projected
    keys.push_back({3072, static_cast<std::uint16_t>(epsg)});  // ProjectedCSTypeGeoKey
  }
  // A units value of 1 gives one unit code; 0 or a negative value gives the other; 2 and above add
  // no key. The vertical units follow the same rule.
  if (horizontal_units <= 1) keys.push_back({3076, static_cast<std::uint16_t>(horizontal_units == 1 ? 9001 : 9002)});
  if (vertical_units <= 1) keys.push_back({4099, static_cast<std::uint16_t>(vertical_units == 1 ? 9001 : 9002)});
  // A vertical datum of 0 adds no key.
  if (vertical_datum != 0) {
    // Codes beyond the three known datums leave the vertical system
    // user-defined.
    const std::uint16_t system = vertical_datum == 1   ? 5102
                                 : vertical_datum == 2 ? 5103
                                 : vertical_datum == 3 ? 5030
                                                       : 32767;
    keys.push_back({4096, system});
  }
  return keys;
}

bool LASreaderDTM::open(const char* name) {
  close();
  file = begin_open(name);
  if (file == nullptr) return false;
  file_name = name;

  // Zero-filled, so fields past the bytes actually read are read as zero.
  std::uint8_t bytes[dtm_header_size] = {};
  const std::size_t got = std::fread(bytes, 1, dtm_header_size, file);
  // True, after printing the message with the file name, when fewer than `end` bytes arrived. A
  // 100-byte file passes the checks up to 86 and fails at 152.
  auto short_at = [&](std::size_t end, const char* message) {
    if (got >= end) return false;
    std::fprintf(stderr, message, name);
    return true;
  };
  if (short_at(21, "ERROR: reading 21 byte signature for '%s'\n")) return fail_open();
  // 21 bytes go into a zeroed 22-byte buffer; the literal has 20 characters, so a match also needs
  // byte 20 to be zero.
  char signature[22] = {};
  std::memcpy(signature, bytes, 21);
  if (std::strcmp(signature, "PLANS-PC BINARY .DTM") != 0) {
    std::fprintf(stderr, "ERROR: cannot open DTM file '%s', wrong signature '%21s'\n", name, signature);
    return fail_open();
  }
  if (short_at(82, "ERROR: reading 61 byte description for '%s'\n")) return fail_open();
  if (short_at(86, "ERROR: reading 4 byte version for '%s'\n")) return fail_open();
  // Bytes 21 to 81, the description, are checked for length only and never used.
  const float version = field<float>(bytes, 82);
  // A header cut inside the grid fields fails at the units after them.
  const double min_x = field<double>(bytes, 86);
  const double min_y = field<double>(bytes, 94);
  const double rotation = field<double>(bytes, 118);
  xdim = field<double>(bytes, 126);
  ydim = field<double>(bytes, 134);
  ncols = field<std::int32_t>(bytes, 142);
  nrows = field<std::int32_t>(bytes, 146);
  if (short_at(152, "ERROR: reading 2 byte horizontal_units for '%s'\n")) return fail_open();
  if (short_at(154, "ERROR: reading 2 byte vertical_units for '%s'\n")) return fail_open();
  if (short_at(156, "ERROR: reading 2 byte data_type for '%s'\n")) return fail_open();
  if (short_at(158, "ERROR: reading 2 byte coordinate_system for '%s'\n")) return fail_open();
  if (short_at(160, "ERROR: reading 2 byte coordinate_zone for '%s'\n")) return fail_open();
  if (short_at(162, "ERROR: reading 2 byte horizontal_datum for '%s'\n")) return fail_open();
  if (short_at(164, "ERROR: reading 2 byte vertical_datum for '%s'\n")) return fail_open();
  // Seven signed two-byte fields, from offset 150 to 163.
  const int horizontal_units = field<std::int16_t>(bytes, 150);
  const int vertical_units = field<std::int16_t>(bytes, 152);
  cell_type = field<std::int16_t>(bytes, 154);
  const int coordinate_system = field<std::int16_t>(bytes, 156);
  const int coordinate_zone = field<std::int16_t>(bytes, 158);
  const int horizontal_datum = field<std::int16_t>(bytes, 160);
  const int vertical_datum = field<std::int16_t>(bytes, 162);

  // An exact float comparison, and only a warning; a nonzero rotation likewise only warns and is
  // never applied.
  if (version != 3.1f) std::fprintf(stderr, "WARNING: expected 3.1 but version is %1.1f\n", version);
  if (rotation != 0.0) std::fprintf(stderr, "WARNING: expected 0.0 but rotation is %g\n", rotation);

  start_vendor_header(header, "LASreaderDTM", name);
  const std::vector<LASdtmGeoKey> keys = dtm_geo_keys(coordinate_system, coordinate_zone, horizontal_datum,
                                                      horizontal_units, vertical_units, vertical_datum);
  if (!keys.empty()) {
    // A GeoTIFF key directory: a header of version 1, revision 1, minor 0 and the key count, then
    // four values per key (ID, location 0 for an inline value, count 1, value), all written
    // little-endian.
    std::vector<std::uint8_t> directory;
    auto put16 = [&](int value) {
      directory.push_back(static_cast<std::uint8_t>(value & 0xFF));
      directory.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    };
    put16(1);
    put16(1);
    put16(0);
    put16(static_cast<int>(keys.size()));
    for (const LASdtmGeoKey& key : keys) {
      put16(key.key_id);
      put16(0);
      put16(1);
      put16(key.value);
    }
    // 8 header bytes plus 8 per key, so three keys give 32 bytes.
    const auto length = static_cast<std::uint16_t>(directory.size());
    header.set_vlr("LASF_Projection", 34735, length, std::move(directory));
  }

  // `!(x > 0)` also replaces NaN.
  if (!(xdim > 0.0)) {
    std::fprintf(stderr, "WARNING: xdim was %g. setting to 1.0\n", xdim);
    xdim = 1.0;
  }
  if (!(ydim > 0.0)) {
    std::fprintf(stderr, "WARNING: ydim was %g. setting to 1.0\n", ydim);
    ydim = 1.0;
  }
  no_data = -9999.0;
  if (cell_type < 0 || cell_type > 3) {
    std::fprintf(stderr, "ERROR: unknown data type %d\n", cell_type);
    return fail_open();
  }
  // Type 0 is int16 (2 bytes), 1 is int32 (4), 2 is float (4), and 3 is double (8).
  cell_bytes = cell_type == 0 ? 2 : cell_type == 3 ? 8 : 4;
  // A grid without cells is no grid.
  if (ncols <= 0 || nrows <= 0) {
    std::fprintf(stderr, "ERROR: DTM raster '%s' has %d cols and %d rows\n", name, ncols, nrows);
    return fail_open();
  }
  cells_start = dtm_header_size;
  // The first cell centre lies half a cell in from the minimum corner: min_x 1000 with xdim 10
  // gives 1005.
  first_x = min_x + xdim / 2;
  first_y = min_y + ydim / 2;
  // The header stream is closed and nulled before open_cells reopens the file with the first-pass
  // buffer size; a failed reopen fails the open.
  std::fclose(file);
  file = nullptr;
  if (!open_cells(first_pass_buffer)) {
    std::fprintf(stderr, "ERROR: cannot reopen file '%s'\n", name);
    return fail_open();
  }
  // Centre bounds in the order min x, max x, min y, max y: 3 columns starting at 1005 with spacing
  // 10 end at 1025.
  const double box[4] = {first_x, first_x + (ncols - 1) * xdim, first_y, first_y + (nrows - 1) * ydim};
  if (!read_cells_first("DTM", box)) return fail_open();
  start_rescaling();
  return true;
}

bool LASreaderDTM::read_cell(double& value) {
  std::uint8_t bytes[8];
  // A short read ends the cells.
  if (std::fread(bytes, 1, static_cast<std::size_t>(cell_bytes), file) != static_cast<std::size_t>(cell_bytes)) {
    return false;
  }
  // Host byte order, and the value is returned as stored, with no no-data substitution here.
  switch (cell_type) {
    case 0: value = field<std::int16_t>(bytes, 0); break;
    case 1: value = field<std::int32_t>(bytes, 0); break;
    case 2: value = field<float>(bytes, 0); break;
    default: value = field<double>(bytes, 0); break;
  }
  return true;
}

void LASreaderDTM::cell_centre(std::int64_t index, double& x, double& y) const {
  // Column-major: with 4 rows, index 9 is column 2, row 1, centred at first_x + 2 * xdim, first_y
  // + ydim.
  const std::int64_t col = index / nrows, row = index % nrows;
  x = first_x + col * xdim;
  y = first_y + row * ydim;
}

}  // namespace tinrise
