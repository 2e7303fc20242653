// tinrise_picture: draws a point file whose heights above ground the tool
// computed as a PNG top view, coloured by height over the hillshaded ground.
//
//   tinrise_picture IN OUT.png [-size 1024] [-height attribute|user_data|z] [-max metres]
//
// Any input option of the tool (-i, -iparse, filters such as -keep_class, area
// queries) may come with it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "options/open/las_reader_factory.h"
#include "picture/height_picture.h"

namespace tinrise {
namespace {

// Looked up by this name in the header and also quoted in the usage text.
constexpr char attribute_name[] = "height above ground";

// automatic is replaced by attribute or user_data once the header shows whether the attribute
// exists.
enum class HeightSource { automatic, attribute, user_data, z };

void usage() {
  std::fprintf(stderr,
               "usage:\n"
               "tinrise_picture heights.las picture.png\n"
               "tinrise_picture -i heights.kpz -o picture.png -size 2048 -max 30\n"
               "tinrise_picture heights.las picture.png -height z      (after -replace_z)\n"
               "  -size n            pixels of the map's longer side (default 1024)\n"
               "  -height source     'attribute' (the \"%s\" extra bytes),\n"
               "                     'user_data' (decimetres) or 'z'; default: the attribute\n"
               "                     when the file has it, else the user data\n"
               "  -max metres        height at the top of the colour scale (default: a round\n"
               "                     value above 99%% of the coloured pixels)\n"
               "  and the input options of tinrise (see tinrise -h)\n",
               attribute_name);
}

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Extended points keep their class in extended_classification. Class 2 is what run treats as
// ground.
int class_of(const LASpoint& point) {
  return point.is_extended() ? point.extended_classification : point.classification;
}

// This tool's own options are blanked in argv together with their values, so that the later loop
// skips them. After the reader factory parses argv, each remaining non-blank word is taken in
// order: first as the input, then as the output. Any further word, or any leftover word starting
// with '-', is an error.
int run(int argc, char* argv[]) {
  int size = 1024;
  double max_height = 0.0;
  HeightSource source = HeightSource::automatic;
  std::string output_name;
  for (int i = 1; i < argc; i++) {
    char* arg = argv[i];
    // Checks only that a value follows; the caller parses it.
    auto needs_value = [&]() {
      if (i + 1 < argc) return true;
      std::fprintf(stderr, "ERROR: '%s' needs 1 argument\n", arg);
      return false;
    };
    if (is(arg, "-h") || is(arg, "-help")) {
      usage();
      return 0;
    } else if (is(arg, "-size")) {
      if (!needs_value() || !option_int32(arg, argv[i + 1], size)) return 1;
      if (size < 16 || size > 16384) {
        std::fprintf(stderr, "ERROR: '-size' must be between 16 and 16384 but is %d\n", size);
        return 1;
      }
    } else if (is(arg, "-max")) {
      if (!needs_value() || !option_real(arg, argv[i + 1], max_height)) return 1;
      // The negated comparison also rejects NaN.
      if (!(max_height > 0.0) || !std::isfinite(max_height)) {
        std::fprintf(stderr, "ERROR: '-max' must be a positive number of metres but is '%s'\n", argv[i + 1]);
        return 1;
      }
    } else if (is(arg, "-height")) {
      if (!needs_value()) return 1;
      const char* name = argv[i + 1];
      if (is(name, "attribute")) {
        source = HeightSource::attribute;
      } else if (is(name, "user_data")) {
        source = HeightSource::user_data;
      } else if (is(name, "z")) {
        source = HeightSource::z;
      } else {
        std::fprintf(stderr, "ERROR: '-height' takes 'attribute', 'user_data' or 'z' but got '%s'\n", name);
        return 1;
      }
    } else if (is(arg, "-o")) {
      if (!needs_value()) return 1;
      output_name = argv[i + 1];
    } else {
      // Unknown words are left unblanked for the reader factory and the later loop.
      continue;
    }
    // Blanking the first character empties the word; ++i also steps past the value.
    arg[0] = '\0';
    argv[++i][0] = '\0';
  }

  LASreaderFactory read_opener;
  if (!read_opener.parse(argc, argv)) return 1;
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] == '\0') continue;
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "ERROR: cannot understand argument '%s'\n", argv[i]);
      usage();
      return 1;
    }
    // With -i a.las b.png the input is already set, so b.png becomes the output. Names the factory
    // could not find count as inputs here, so the word is not taken as an input.
    if (read_opener.input_count() == 0 && read_opener.missing_inputs().empty()) {
      read_opener.add_input(argv[i]);
    } else if (output_name.empty()) {
      output_name = argv[i];
    } else {
      std::fprintf(stderr, "ERROR: cannot understand argument '%s'\n", argv[i]);
      usage();
      return 1;
    }
  }
  // Stops at the first missing name.
  for (const std::string& name : read_opener.missing_inputs()) {
    std::fprintf(stderr, "ERROR: cannot find '%s'\n", name.c_str());
    return 1;
  }
  if (read_opener.input_count() == 0) {
    std::fprintf(stderr, "ERROR: no input specified\n");
    usage();
    return 1;
  }
  if (output_name.empty()) {
    std::fprintf(stderr, "ERROR: no output picture specified\n");
    usage();
    return 1;
  }
  const std::string input_name = read_opener.input_name(0);
  std::unique_ptr<LASreader> reader = read_opener.open();
  if (!reader) {
    std::fprintf(stderr, "ERROR: cannot open '%s'\n", input_name.c_str());
    return 1;
  }

  // A negative index means the header lacks the attribute.
  const int attribute = reader->header.find_attribute(attribute_name);
  if (source == HeightSource::automatic) source = attribute >= 0 ? HeightSource::attribute : HeightSource::user_data;
  if (source == HeightSource::attribute && attribute < 0) {
    std::fprintf(stderr, "ERROR: '%s' has no \"%s\" attribute\n", input_name.c_str(), attribute_name);
    return 1;
  }

  // The header's box places the map; a box that cannot be right is found
  // from the points themselves in one extra pass.
  PictureExtent extent{reader->header.min_x, reader->header.min_y, reader->header.max_x, reader->header.max_y};
  // The box must be finite and ordered, and may be flat in one axis but not both.
  const bool box_usable = std::isfinite(extent.min_x) && std::isfinite(extent.min_y) && std::isfinite(extent.max_x) &&
                          std::isfinite(extent.max_y) && extent.min_x <= extent.max_x && extent.min_y <= extent.max_y &&
                          (extent.min_x < extent.max_x || extent.min_y < extent.max_y);
  // One pass finds the extent of the finite coordinates, and reopen rewinds for the drawing pass.
  if (!box_usable) {
    bool first = true;
    while (reader->next_point()) {
      const double x = reader->point.dequantize_x(), y = reader->point.dequantize_y();
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      if (first) extent = {x, y, x, y};
      first = false;
      extent.min_x = std::min(extent.min_x, x), extent.max_x = std::max(extent.max_x, x);
      extent.min_y = std::min(extent.min_y, y), extent.max_y = std::max(extent.max_y, y);
    }
    // A read failure ends the run with 1; no message is printed here.
    if (reader->read_failed()) return 1;
    if (first) {
      std::fprintf(stderr, "ERROR: '%s' has no points to draw\n", input_name.c_str());
      return 1;
    }
    if (!read_opener.reopen(reader.get())) {
      std::fprintf(stderr, "ERROR: cannot read '%s' a second time\n", input_name.c_str());
      return 1;
    }
  }

  HeightPicture picture(extent, size);
  // The reader refreshes this point on each next_point.
  const LASpoint& point = reader->point;
  while (reader->next_point()) {
    const double z = point.dequantize_z();
    double height = z;
    if (source == HeightSource::user_data) {
      // User data holds decimetres: 173 reads as 17.3 m, so heights end at 25.5 m.
      height = point.user_data / 10.0;
    } else if (source == HeightSource::attribute) {
      const std::uint8_t* bytes = point.attribute_bytes(attribute);
      // A point without attribute bytes gets NaN, which add_point leaves out of the highest
      // heights.
      height = bytes ? reader->header.attributes[static_cast<std::size_t>(attribute)].value_at(bytes) : NAN;
    }
    picture.add_point(point.dequantize_x(), point.dequantize_y(), z, height, class_of(point) == 2);
  }
  if (reader->read_failed()) return 1;
  reader->close();

  std::string error;
  // max_height of 0 (no -max) lets render pick the automatic scale.
  if (!write_png(picture.render(max_height), output_name, error)) {
    std::fprintf(stderr, "ERROR: %s picture '%s'\n", error.c_str(), output_name.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace tinrise

int main(int argc, char* argv[]) { return tinrise::run(argc, argv); }
