// Ending the output of one input file. A batch over thousands of tiles relies
// on it: an output that could not be written completely is removed (when this
// run created it) and ends the run with status 1, never left half-written.
#pragma once

#include <memory>

#include "las/io/las_writer.h"

namespace tinrise {

class LASwriterFactory;

// Closes and destroys the writer. False when a write, flush or close of the
// output failed (the writer has said so); the output is then removed.
bool close_output(LASwriterFactory& write_opener, std::unique_ptr<LASwriter>& writer);

// Destroys a writer whose file will not be completed and removes the file.
void abandon_output(LASwriterFactory& write_opener, std::unique_ptr<LASwriter>& writer);

}  // namespace tinrise
