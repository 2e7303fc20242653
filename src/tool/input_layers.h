// Reading inputs with their LAY files (-ilay): the reader of the current
// input wrapped in a layered reader, at the first opening and at every
// re-opening of the passes.
#pragma once

#include <memory>

#include "las/io/las_reader.h"
#include "tool/height_run.h"

namespace tinrise {

// Wraps the freshly opened reader of the current input in a layered reader
// that applies its LAY file. A LAY file that cannot be opened or loaded
// leaves the plain reader in use after a warning. False (after an error line)
// only when re-opening and the layers that the earlier passes applied cannot
// be applied again: the passes would see different points.
bool wrap_in_layers(HeightRun& run, std::unique_ptr<LASreader>& reader, bool reopening);

}  // namespace tinrise
