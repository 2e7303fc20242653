/*
 * Builds the RUN and VIEW command lines from the panel states. Both start with the program name,
 * an optional -v, the input part and the filter, transform and clip part; RUN then adds the tool
 * options, output part and projection part, while VIEW adds only a -points option. A refused
 * command has empty text, with whatever message the failing step left in error. The list file
 * named in the result is written separately by write_list_file.
 */
#include "gui/command_assembly.h"

#include <cstdio>
#include <memory>

namespace tinrise {
namespace {

// The program, the verbose flag and the input part, shared by RUN and VIEW.
bool start_command(const char* program, const CommonWindowState& common, int process_id, unsigned cores,
                   AssembledCommand& result) {
  result.text = program;
  if (common.verbose) result.text += " -v";
  // Clearing the text is what makes refused() true; the list fields are filled only after the
  // input part succeeds.
  if (!append_input_part(common, process_id, cores, result.text, result.error)) {
    result.text.clear();
    return false;
  }
  if (uses_file_list(common)) {
    result.list_file = list_file_name(process_id);
    result.list_names = list_file_names(common);
  }
  append_filter_transform_clip_part(common, result.text);
  return true;
}

}  // namespace

AssembledCommand assemble_run_command(const CommonWindowState& common, const ToolPanelState& tool, int process_id,
                                      unsigned cores) {
  AssembledCommand result;
  if (!start_command("tinrise", common, process_id, cores, result)) return result;
  // The list fields are cleared too, so a refused command leaves no list file for write_list_file
  // to create.
  if (!append_tool_options(tool, result.text, result.error)) {
    result.text.clear();
    result.list_file.clear();
    result.list_names.clear();
    return result;
  }
  // An out-of-range format passes null rather than indexing past format_item_names.
  const bool known_format = tool.format >= 0 && tool.format < format_item_count;
  append_output_part(common, known_format ? format_item_names[tool.format] : nullptr, result.text);
  append_projection_part(common, result.text);
  return result;
}

AssembledCommand assemble_view_command(const CommonWindowState& common, const ToolPanelState& tool,
                                       int process_id, unsigned cores) {
  AssembledCommand result;
  if (!start_command("glimra", common, process_id, cores, result)) return result;
  // The option is added only when the count differs from the default.
  if (tool.sample_points != default_sample_points) result.text += " -points " + std::to_string(tool.sample_points);
  return result;
}

bool write_list_file(const std::string& directory, const AssembledCommand& command) {
  if (command.list_file.empty()) return true;
  const std::string path = directory.empty() ? command.list_file : directory + "/" + command.list_file;
  // The deleter closes the file on every early exit.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "w"), std::fclose);
  bool written = file != nullptr;
  // Writing stops at the first failed line; an empty name list still creates an empty file.
  for (const std::string& name : command.list_names) {
    if (!written) break;
    written = std::fprintf(file.get(), "%s\n", name.c_str()) > 0;
  }
  // Releasing first prevents a second fclose and lets a failure at close, such as a deferred write
  // error, be reported.
  if (written) written = std::fclose(file.release()) == 0;
  if (!written) {
    // The same message covers failures to open, write or close.
    std::fprintf(stderr, "ERROR: cannot open '%s'\n", command.list_file.c_str());
    return false;
  }
  return true;
}

}  // namespace tinrise
