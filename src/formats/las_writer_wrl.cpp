/*
 * Writes points as a VRML Shape holding a PointSet. configure checks the header and decides
 * whether colours go out; either open then writes the opening text, and put_point writes one
 * coordinate line per point. Colours must follow all coordinates, so put_point keeps three bytes
 * per point in memory and close writes them as a Color block after the point list. The destructor
 * runs close when the output is still open.
 */
#include "formats/las_writer_wrl.h"

#include <cstring>
#include <new>

namespace tinrise {
namespace {

// Channels below 256 are taken as 8-bit values as they stand; larger ones keep their high byte, so
// 65535 gives 255 and 0x8000 gives 128.
std::uint8_t colour_byte(std::uint16_t channel) {
  return static_cast<std::uint8_t>(channel < 256 ? channel : channel >> 8);
}

}  // namespace

LASwriterWRL::LASwriterWRL() = default;

LASwriterWRL::~LASwriterWRL() {
  if (output.is_open()) close(true);
}

bool LASwriterWRL::configure(const LASheader* written_header, const char* parse) {
  if (written_header == nullptr) {
    std::fprintf(stderr, "ERROR: LASheader pointer is zero\n");
    return false;
  }
  header = written_header;
  const int type = header->point_data_format;
  // Point data formats 2, 3 and 5 are the only ones treated here as carrying RGB.
  const bool has_rgb = type == 2 || type == 3 || type == 5;
  const bool asks_rgb = parse && std::strstr(parse, "RGB");
  if (asks_rgb && !has_rgb) std::fprintf(stderr, "WARNING: points do not have RGB colors\n");
  // For example, type 3 with parse "xyz" writes no colours, while a null parse, "" or "xyzRGB"
  // writes them.
  with_colours = has_rgb && (parse == nullptr || parse[0] == '\0' || asks_rgb);
  coordinate_format[0] = CoordinateFormat(header->x_scale_factor);
  coordinate_format[1] = CoordinateFormat(header->y_scale_factor);
  coordinate_format[2] = CoordinateFormat(header->z_scale_factor);
  // Resetting the colour state lets the same writer be opened again after close.
  colours.clear();
  colour_bytes = 0;
  colour_failed = false;
  return true;
}

bool LASwriterWRL::open(const char* file_name, const LASheader* written_header, const char* parse) {
  if (file_name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  if (!configure(written_header, parse)) return false;
  if (!output.open(file_name)) {
    std::fprintf(stderr, "ERROR: cannot open file '%s'\n", file_name);
    return false;
  }
  write_start();
  return true;
}

bool LASwriterWRL::open(std::FILE* file, const LASheader* written_header, const char* parse) {
  if (file == nullptr) {
    std::fprintf(stderr, "ERROR: file pointer is zero\n");
    return false;
  }
  if (!configure(written_header, parse)) return false;
  output.adopt(file, file == stdout ? "stdout" : "output");
  write_start();
  return true;
}

void LASwriterWRL::write_start() {
  points_done = 0;
  output.put("Shape {\n");
  // Without colours, every point gets the same fixed emissive material colour.
  if (!with_colours) {
    output.put("\tappearance Appearance {\n");
    output.put("\t\tmaterial Material {\n");
    output.put("\t\t\temmissiveColor .5 .2 .7\n");
    output.put("\t\t}\n");
    output.put("\t}\n");
  }
  output.put("\tgeometry PointSet {\n");
  output.put("\t\tcoord Coordinate {\n");
  output.put("\t\t\tpoint [\n");
  // The buffer starts with room for 1024 points and doubles when full.
  if (with_colours) colours.resize(3 * 1024);
}

bool LASwriterWRL::put_point(const LASpoint& point) {
  const LASheader& h = *header;
  char* out = output.cursor();
  // Each coordinate is scaled and offset from the integer X, Y or Z, then committed with
  // advance_to before the cursor is taken again.
  out = coordinate_format[0].write(out, h.x_scale_factor * point.X + h.x_offset);
  *out++ = ' ';
  output.advance_to(out);
  out = output.cursor();
  out = coordinate_format[1].write(out, h.y_scale_factor * point.Y + h.y_offset);
  *out++ = ' ';
  output.advance_to(out);
  out = output.cursor();
  out = coordinate_format[2].write(out, h.z_scale_factor * point.Z + h.z_offset);
  *out++ = '\n';
  output.advance_to(out);
  if (with_colours && !colour_failed) {
    // With 3072 bytes, colour_bytes reaches 3072 after 1024 points, so the 1025th point doubles
    // the buffer to 6144.
    if (colour_bytes + 3 > colours.size()) {
      // The colours follow all points: they wait in memory that doubles.
      try {
        colours.resize(2 * colours.size());
      } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ERROR: cannot hold the colours of %lld points\n",
                     static_cast<long long>(points_done + 1));
        // Later points still get their coordinates, but every put_point then reports failure, and
        // close returns 0.
        colour_failed = true;
        return false;
      }
    }
    colours[colour_bytes++] = colour_byte(point.rgb[0]);
    colours[colour_bytes++] = colour_byte(point.rgb[1]);
    colours[colour_bytes++] = colour_byte(point.rgb[2]);
  }
  points_done++;
  return !has_failed();
}

// The flag is ignored; point_count always becomes the number of points put since write_start.
std::int64_t LASwriterWRL::close(bool) {
  if (!output.is_open()) return 0;
  output.put("\t\t\t]\n");
  output.put("\t\t}\n");
  if (with_colours) {
    output.put("\t\tcolor Color {\n");
    output.put("\t\t\tcolor [\n");
    for (std::size_t i = 0; i < colour_bytes; i += 3) {
      char* out = output.cursor();
      for (int k = 0; k < 3; k++) {
        // Each byte becomes a fraction with two decimals: 128 gives 128/255, printed as 0.50.
        out = write_text_fixed(out, colours[i + k] / 255.0, 2);
        *out++ = k < 2 ? ' ' : '\n';
      }
      output.advance_to(out);
    }
    output.put("\t\t\t]\n");
    output.put("\t\t}\n");
  }
  output.put("\t}\n");
  output.put("}\n");
  // The position is read before closing and returned as the byte count only when nothing failed.
  const std::int64_t bytes = output.position();
  const bool ok = output.close() && !colour_failed;
  colours.clear();
  colours.shrink_to_fit();
  point_count = points_done;
  points_done = 0;
  return ok ? bytes : 0;
}

}  // namespace tinrise
