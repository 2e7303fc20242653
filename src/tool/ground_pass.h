// Building the ground surface: from a separate ground file once per run, or
// from the ground points of each input file; files whose ground cannot carry
// a TIN are copied unchanged or skipped.
#pragma once

#include <cstdint>
#include <memory>

#include "las/io/las_reader.h"
#include "tool/height_run.h"

namespace tinrise {

enum class GroundOutcome { triangulated, copied_or_skipped, failed };

// What the read that collects the ground points reads of each point:
// coordinates (X and Y are always decoded, bit 0 asks for Z) and the class
// (bit 1). Compressed LAS 1.4 input then skips decoding every other field.
constexpr std::uint32_t ground_pass_fields = 0x3;
// Every field: for the height pass and for copying.
constexpr std::uint32_t all_fields = 0xFFFFFFFF;

// Ground-file mode, once before the per-file loop; false ends the run.
bool build_ground_from_file(HeightRun& run);
// Ground-file mode, per input: warns when the boxes do not touch.
void check_ground_overlap(HeightRun& run, const LASreader& reader);
// Per-file mode, with a reader opened for ground_pass_fields. On
// `triangulated` the reader is re-opened at its first point with every field;
// otherwise the reader has been consumed (copied or skipped) or the run failed.
GroundOutcome build_ground_from_input(HeightRun& run, std::unique_ptr<LASreader>& reader);
// Writes the input unchanged (user data 0) or skips it; false ends the run.
// Its one line (unless quiet) starts with `reason`, why the file gets no heights.
bool copy_or_skip(HeightRun& run, std::unique_ptr<LASreader>& reader, const char* reason = "");
// Rewinds the current input for another pass (a layered reader is replaced
// by a new one over the re-opened input); false ends the run.
bool reopen_input(HeightRun& run, std::unique_ptr<LASreader>& reader, bool remain_buffered);

}  // namespace tinrise
