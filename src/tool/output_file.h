// Ending the output of one input file. A batch over thousands of tiles relies
// on it: an output that could not be written completely is removed (when this
// run created it) and ends the run with status 1, never left half-written.
#pragma once

#include <memory>

#include "las/io/las_writer.h"

namespace tinrise {

class LASreaderFactory;
class LASwriterFactory;
struct HeightOptions;

// Whether the points a run writes may differ from what the input's header
// says: they move, vanish, come from several files or pass an area query, or
// the input's header is only an estimate (text and vendor formats).
bool points_may_differ_from_header(const HeightOptions& options, const LASreaderFactory& read_opener);

// Closes and destroys the writer. False when a write, flush or close of the
// output failed (the writer has said so); the output is then removed.
bool close_output(LASwriterFactory& write_opener, std::unique_ptr<LASwriter>& writer);

// Whether a header, as a writer writes it, describes the points an inventory
// saw: the same counts in every counter the file has, and a box that holds
// every point.
bool header_describes(const LASheader& header, const LASpointInventory& inventory);

// Makes the written header describe what was written. A header copied from
// the input is wrong wherever the points differ from the input's (an area
// query, a filter, dropped or moved points, merged or buffered files) or
// where the input's header was only an estimate (text and vendor formats)
// or wrong to begin with; it is then patched from the writer's inventory of
// every point written. A header that is right is left as it is, a box a
// little wider than the points included.
void settle_header(LASwriter& writer, const LASheader& header);

// Destroys a writer whose file will not be completed and removes the file.
void abandon_output(LASwriterFactory& write_opener, std::unique_ptr<LASwriter>& writer);

}  // namespace tinrise
