/*
 * Opens the LAY file for the current input's name over the plain reader, then loads its layers.
 * Either failure warns and continues on a first opening, but is an error when re-opening.
 */
#include "tool/input_layers.h"

#include <cstdio>

#include "layers/las_layered_reader.h"
#include "options/open/las_reader_factory.h"

namespace tinrise {

bool wrap_in_layers(HeightRun& run, std::unique_ptr<LASreader>& reader, bool reopening) {
  auto layered = std::make_unique<LASlayeredReader>();
  layered->set_layer_directory(run.options.ilay_directory);
  const char* name = run.read_opener.current_input_name();
  if (!layered->open(name, reader, 65536)) {
    if (reopening) {
      std::fprintf(stderr, "ERROR: could not re-open LAY file for '%s'\n", name ? name : "");
      return false;
    }
    std::fprintf(stderr, "WARNING: could not open LAY file ... skipping\n");
    return true;
  }
  if (!layered->load_layers(2147483647)) {
    // open took the plain reader, so a failed load hands it back and the input is read without
    // layers.
    reader = layered->release_inner();
    if (reopening) {
      std::fprintf(stderr, "ERROR: could not re-load layers for '%s'\n", name ? name : "");
      return false;
    }
    std::fprintf(stderr, "WARNING: could not load layers ... skipping\n");
    return true;
  }
  reader = std::move(layered);
  return true;
}

}  // namespace tinrise
