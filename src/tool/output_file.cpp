#include "tool/output_file.h"

#include "options/open/las_writer_factory.h"

namespace tinrise {

bool close_output(LASwriterFactory& write_opener, std::unique_ptr<LASwriter>& writer) {
  writer->close(true);
  const bool failed = writer->has_failed();
  writer.reset();
  if (failed) write_opener.discard_output();
  return !failed;
}

void abandon_output(LASwriterFactory& write_opener, std::unique_ptr<LASwriter>& writer) {
  writer.reset();
  write_opener.discard_output();
}

}  // namespace tinrise
