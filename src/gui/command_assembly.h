// The commands of the option window's RUN and VIEW buttons, assembled from
// the panel states at the moment the button is pressed, and the list file a
// run over several files reads.
#pragma once

#include <string>
#include <vector>

#include "gui/common_panel.h"
#include "gui/tool_panel.h"

namespace tinrise {

struct AssembledCommand {
  std::string text;   // empty when refused
  std::string error;  // the ERROR window's message when refused
  // The list file the command reads (empty when none) and the names it holds.
  std::string list_file;
  std::vector<std::string> list_names;

  bool refused() const { return text.empty(); }
};

// `process_id` numbers the list file; `cores` is what "all cores" means.
AssembledCommand assemble_run_command(const CommonWindowState& common, const ToolPanelState& tool, int process_id,
                                      unsigned cores);
// The point viewer's command: the same input, filter, transform and clip.
AssembledCommand assemble_view_command(const CommonWindowState& common, const ToolPanelState& tool,
                                       int process_id, unsigned cores);

// Writes the list file into `directory`, one name a line. False after
// "ERROR: cannot open '<name>'".
bool write_list_file(const std::string& directory, const AssembledCommand& command);

}  // namespace tinrise
