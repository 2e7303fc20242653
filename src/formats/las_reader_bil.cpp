// The BIL reader: the header file's keywords, the world file's lines, then
// the cells row by row from the top, each row from the west.
#include "formats/las_reader_bil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/vendor_header.h"

namespace tinrise {
namespace {

// Stream buffer size in bytes, set on the cell stream before its first read.
constexpr int first_pass_buffer = 524288;

// The file "<stem><ext><tail>" opened for reading, trying the extension in
// lower and then in upper case.
std::FILE* open_beside(const std::string& stem, const char* lower, const char* upper, const std::string& tail) {
  // The stem ends in the dot and the tail holds whatever followed the three-character extension,
  // so stem "dem." and tail ".gz" try "dem.hdr.gz" and then "dem.HDR.gz"; the result is null when
  // neither opens.
  std::FILE* file = std::fopen((stem + lower + tail).c_str(), "r");
  if (file == nullptr) file = std::fopen((stem + upper + tail).c_str(), "r");
  return file;
}

// A keyword matches anywhere in the line, in all lower or all upper case only, and the first
// branch of read_hdr_file whose keyword the line contains takes the line; mixed case such as
// "NCols" matches none.
bool has_keyword(const char* line, const char* lower, const char* upper) {
  return std::strstr(line, lower) != nullptr || std::strstr(line, upper) != nullptr;
}

}  // namespace

bool LASreaderBIL::read_hdr_file(const std::string& stem, const std::string& tail) {
  std::FILE* hdr = open_beside(stem, "hdr", "HDR", tail);
  if (hdr == nullptr) {
    // The stem without its trailing dot, for the message only.
    const std::string base = stem.substr(0, stem.size() - 1);
    std::fprintf(stderr, "ERROR: cannot open files '%s.hdr' or '%s.HDR'\n", base.c_str(), base.c_str());
    return false;
  }
  char line[512];
  while (std::fgets(line, sizeof(line), hdr)) {
    // A line starting with '#' is skipped as a comment.
    if (line[0] == '#') continue;
    char keyword[64], value[64];
    // Both words must be present for a value; a lone keyword warns through `missing` and leaves
    // its field as open reset it.
    const bool has_value = std::sscanf(line, "%63s %63s", keyword, value) == 2;
    auto missing = [&](const char* name) {
      if (has_value) return false;
      std::fprintf(stderr, "WARNING: argument of %s missing for LASreader_bil\n", name);
      return true;
    };
    if (has_keyword(line, "ncols", "NCOLS")) {
      if (!missing("ncols")) ncols = std::atoi(value);
    } else if (has_keyword(line, "nrows", "NROWS")) {
      if (!missing("nrows")) nrows = std::atoi(value);
    } else if (has_keyword(line, "nbands", "NBANDS")) {
      if (!missing("nbands")) nbands = std::atoi(value);
    } else if (has_keyword(line, "nbits", "NBITS")) {
      if (!missing("nbits")) nbits = std::atoi(value);
    } else if (has_keyword(line, "layout", "LAYOUT")) {
      // The layout is only checked: any other value warns, and the cells are still read as BIL.
      if (!missing("layout") && std::strcmp(value, "bil") != 0 && std::strcmp(value, "BIL") != 0) {
        std::fprintf(stderr, "WARNING: %s '%s' not recognized by LASreader_bil\n", "layout", value);
      }
    } else if (has_keyword(line, "pixeltype", "PIXELTYPE")) {
      // `continue` moves to the next line, as the other branches do by falling through.
      if (missing("pixeltype")) continue;
      if (std::strcmp(value, "float") == 0 || std::strcmp(value, "FLOAT") == 0) {
        float_cells = true;
      } else if (std::strcmp(value, "signedint") == 0 || std::strcmp(value, "SIGNEDINT") == 0) {
        signed_cells = true;
      } else {
        std::fprintf(stderr, "WARNING: pixeltype '%s' not recognized by LASreader_bil\n", value);
      }
    } else if (has_keyword(line, "nodata", "NODATA")) {
      // Kept as a float so that read_cell compares a 32-bit float with a 32-bit float.
      if (!missing("nodata")) cell_no_data = static_cast<float>(std::atof(value));
    } else if (has_keyword(line, "byteorder", "BYTEORDER")) {
      // Cells are read little-endian whatever the header says.
      if (!missing("byteorder") && std::strcmp(value, "i") != 0 && std::strcmp(value, "I") != 0) {
        std::fprintf(stderr, "WARNING: byteorder '%s' not recognized by LASreader_bil\n", value);
      }
    } else if (has_keyword(line, "ulxmap", "ULXMAP")) {
      if (!missing("ulxmap")) {
        ulxmap = std::atof(value);
        have_ulx = true;
      }
    } else if (has_keyword(line, "ulymap", "ULYMAP")) {
      if (!missing("ulymap")) {
        ulymap = std::atof(value);
        have_uly = true;
      }
    } else if (has_keyword(line, "xdim", "XDIM")) {
      if (!missing("xdim")) xdim = static_cast<float>(std::atof(value));
    } else if (has_keyword(line, "ydim", "YDIM")) {
      if (!missing("ydim")) ydim = static_cast<float>(std::atof(value));
    }
  }
  std::fclose(hdr);
  // open resets all four to 0, so any of them that the header lacks, or gives as zero or negative,
  // fails the open here.
  if (ncols <= 0 || nrows <= 0 || nbands <= 0 || nbits <= 0) {
    std::fprintf(stderr, "WARNING: not able to find all entries in HDR file\n");
    std::fprintf(stderr, "       ncols  = %d\n", ncols);
    std::fprintf(stderr, "       nrows  = %d\n", nrows);
    std::fprintf(stderr, "       nbands = %d\n", nbands);
    std::fprintf(stderr, "       nbits  = %d\n", nbits);
    return false;
  }
  return true;
}

bool LASreaderBIL::read_world_file(const std::string& stem, const std::string& tail) {
  // Read after the header file, so its spacings and corner overwrite the header's.
  std::FILE* world = open_beside(stem, "blw", "BLW", tail);
  if (world == nullptr) {
    const std::string base = stem.substr(0, stem.size() - 1);
    std::fprintf(stderr, "WARNING: cannot open files '%s.blw' or '%s.BLW'\n", base.c_str(), base.c_str());
    return false;
  }
  char line[512];
  bool complete = false;
  for (int number = 1; number <= 6; number++) {
    if (!std::fgets(line, sizeof(line), world)) break;
    if (number == 1) {
      xdim = std::atof(line);
    } else if (number == 4) {
      // Negated so that a negative row spacing in the world file becomes the positive ydim that
      // cell_centre subtracts for each row.
      ydim = -std::atof(line);
    } else if (number == 5) {
      ulxmap = std::atof(line);
      have_ulx = true;
    } else if (number == 6) {
      ulymap = std::atof(line);
      have_uly = true;
      complete = true;
    }
  }
  std::fclose(world);
  if (!complete) std::fprintf(stderr, "WARNING: corrupt world file\n");
  return complete;
}

bool LASreaderBIL::open(const char* name) {
  close();
  if (name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  file_name = name;
  // Reset so that nothing from an earlier open carries into this one's checks and defaults.
  ncols = nrows = nbands = nbits = 0;
  float_cells = signed_cells = have_ulx = have_uly = false;
  ulxmap = ulymap = xdim = ydim = 0.0;
  cell_no_data = -9999.0f;

  // The companion files differ from the name in the three characters after
  // its last '.' that has at least three characters after it.
  const std::size_t length = file_name.size();
  std::size_t dot = std::string::npos;
  if (length >= 4) {
    // The search starts at length - 4, the last index with three characters after it, and walks
    // back. For "dem.bil.gz" it skips the dot at 7 and stops at 3, giving stem "dem." and tail
    // ".gz".
    for (std::size_t i = length - 4 + 1; i-- > 0;) {
      if (file_name[i] == '.') {
        dot = i;
        break;
      }
    }
  }
  if (dot == std::string::npos) {
    std::fprintf(stderr, "ERROR: file name '%s' is not a valid BIL file\n", name);
    return false;
  }
  const std::string stem = file_name.substr(0, dot + 1), tail = file_name.substr(dot + 4);
  if (!read_hdr_file(stem, tail)) {
    std::fprintf(stderr, "ERROR: reading the *.hdr file for '%s'\n", name);
    return false;
  }
  // A missing or short world file only warns; the header's position is used, or else the defaults
  // below.
  if (!read_world_file(stem, tail)) std::fprintf(stderr, "WARNING: reading the *.blw file for '%s'\n", name);
  if (xdim <= 0.0) {
    xdim = 1.0;
    std::fprintf(stderr, "WARNING: xdim was not set. setting to %g\n", xdim);
  }
  if (ydim <= 0.0) {
    ydim = 1.0;
    std::fprintf(stderr, "WARNING: ydim was not set. setting to %g\n", ydim);
  }
  if (!have_ulx) {
    // Without a corner, the upper left cell centre is placed so the grid's lower left corner is at
    // 0,0. With ydim 1 and 100 rows, ulymap is 99.5 and the bottom row's centres are at y 0.5.
    ulxmap = xdim * 0.5;
    std::fprintf(stderr, "WARNING: ulxcenter was not set. setting to %g\n", ulxmap);
  }
  if (!have_uly) {
    ulymap = (nrows - 0.5) * ydim;
    std::fprintf(stderr, "WARNING: ulycenter was not set. setting to %g\n", ulymap);
  }
  // Bytes per cell: 4 for 32 bits, 2 for 16, otherwise one per band. For example, nbits 8 with 3
  // bands reads 3 bytes, of which read_cell keeps the first.
  cell_bytes = nbits == 32 ? 4 : nbits == 16 ? 2 : nbands;
  no_data = cell_no_data;

  start_vendor_header(header, "LASreaderBIL", name);
  // The cells, read first with a smaller buffer.
  cells_start = 0;
  file = begin_open(name);
  if (file == nullptr) return fail_open();
  // setvbuf must come before any read on the stream.
  std::setvbuf(file, nullptr, _IOFBF, first_pass_buffer);
  // Bounds of the cell centres as min x, max x, min y, max y, with rows running down from ulymap.
  const double box[4] = {ulxmap, ulxmap + (ncols - 1) * xdim, ulymap - (nrows - 1) * ydim, ulymap};
  if (!read_cells_first("BIL", box)) return fail_open();
  start_rescaling();
  return true;
}

bool LASreaderBIL::read_cell(double& value) {
  std::uint8_t bytes[4];
  if (nbits == 32 || nbits == 16) {
    if (std::fread(bytes, 1, static_cast<std::size_t>(cell_bytes), file) != static_cast<std::size_t>(cell_bytes)) {
      return false;
    }
  } else {
    // nbands bytes, the first of which is the value.
    const int first = std::getc(file);
    if (first == EOF) return false;
    bytes[0] = static_cast<std::uint8_t>(first);
    // The remaining band bytes are consumed but discarded; a file that ends among them still fails
    // the cell.
    for (int b = 1; b < cell_bytes; b++) {
      if (std::getc(file) == EOF) return false;
    }
  }
  float cell;
  if (nbits == 32) {
    if (float_cells) {
      std::memcpy(&cell, bytes, 4);
    } else {
      // 32-bit cells that are not flagged float are read as signed 32-bit integers.
      cell = static_cast<float>(read_i32(bytes, false));
    }
  } else if (nbits == 16) {
    // Little-endian: bytes 0x34, 0x12 give 4660. With signed_cells, bytes 0xFF, 0xFF give -1
    // instead of 65535.
    const std::uint16_t raw = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    cell = signed_cells ? static_cast<float>(static_cast<std::int16_t>(raw)) : static_cast<float>(raw);
  } else {
    cell = signed_cells ? static_cast<float>(static_cast<std::int8_t>(bytes[0])) : static_cast<float>(bytes[0]);
  }
  // Compared as 32-bit floats: the no-data value is one.
  value = cell == cell_no_data ? no_data : cell;
  return true;
}

void LASreaderBIL::cell_centre(std::int64_t index, double& x, double& y) const {
  // Row-major from the upper left: with 4 columns, index 9 is row 2, column 1, centred at ulxmap +
  // xdim, ulymap - 2 * ydim.
  const std::int64_t row = index / ncols, col = index % ncols;
  x = ulxmap + col * xdim;
  y = ulymap - row * ydim;
}

}  // namespace tinrise
