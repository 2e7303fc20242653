// The point transform's list of operations, its borrowed filter and the
// point source stamp the reader factory updates per file. Its options are
// parsed in las_point_transform_options.cpp.
#include "options/process/las_point_transform.h"

#include <cstdio>
#include <cstring>

#include "las/core/las_quantizer.h"
#include "options/process/field_operations.h"
#include "options/process/option_text.h"

namespace tinrise {

LASpointTransform::LASpointTransform() = default;
LASpointTransform::~LASpointTransform() = default;

// A null text parses as no options; words_text holds the split text and stays alive until parse
// returns.
bool LASpointTransform::parse_text(const char* text) {
  std::string words_text(text ? text : "");
  std::vector<char*> words = split_option_text(words_text);
  return parse(static_cast<int>(words.size()), words.data());
}

// The filter's options come first, then -filtered_transform, then each operation's options with
// its trailing blank, so parsing the result rebuilds the operations in the same order.
int LASpointTransform::echo(std::string& buffer) const {
  const std::size_t start = buffer.size();
  if (filter) {
    filter->echo(buffer);
    append_option(buffer, "filtered_transform");
  }
  for (const auto& operation : operations) operation->echo(buffer);
  return static_cast<int>(buffer.size() - start);
}

std::string LASpointTransform::echo() const {
  std::string text;
  echo(text);
  return text;
}

// The attached filter is reset here too: it belongs to the transform once
// handed over, and a reread must select the same points again.
void LASpointTransform::reset() {
  for (const auto& operation : operations) operation->reset();
  if (filter) filter->reset();
  // Clearing the noted overflow here stops one noted before the reset from failing the first point
  // read after it.
  overflow = {};
}

void LASpointOperation::note_overflow(int axis, double value, const LAScoordinateQuantizer& quantizer) const {
  // Only the first overflow since the last report is kept; an operation used without a transform
  // has no report and notes nothing.
  if (!overflow_report || overflow_report->operation) return;
  // The axis picks the matching scale and offset: axis 1 keeps y_scale_factor and y_offset.
  const double scales[3] = {quantizer.x_scale_factor, quantizer.y_scale_factor, quantizer.z_scale_factor};
  const double offsets[3] = {quantizer.x_offset, quantizer.y_offset, quantizer.z_offset};
  *overflow_report = {this, axis, value, scales[axis], offsets[axis]};
}

bool LASpointTransform::report_overflow() {
  std::string option;
  // The echo ends with one blank, trimmed so the quoted option ends at its last argument; the axis
  // indexes "xyz" for the letter in the message.
  overflow.operation->echo(option);
  while (!option.empty() && option.back() == ' ') option.pop_back();
  std::fprintf(stderr, "ERROR: '%s' causes LAS integer overflow for %c = %.15g (scale factor %g, offset %g)\n",
               option.c_str(), "xyz"[overflow.axis], overflow.value, overflow.scale_factor,
               overflow.offset + 0.0);  // + 0.0: an offset of -0 prints as 0
  overflow = {};
  return false;
}

bool LASpointTransform::changes_records() const {
  // A filter leaves some points unchanged, which a pass over every record cannot do; an empty
  // operation list returns true.
  if (filter) return false;
  for (const auto& operation : operations) {
    if (!operation->changes_records()) return false;
  }
  return true;
}

void LASpointTransform::add(std::unique_ptr<LASpointOperation> operation) {
  // Pointing the operation at overflow before storing it lets apply and apply_to_records see what
  // it notes.
  operation->note_overflows_in(&overflow);
  operations.push_back(std::move(operation));
}

void LASpointTransform::clear() {
  operations.clear();
  filter.reset();
}

void LASpointTransform::attach_filter(std::unique_ptr<LASpointFilter> selection) {
  filter = std::move(selection);
  // Attaching none also clears the flag, so is_filtered no longer asks the owner for a filter.
  if (!filter) filtered = false;
}

void LASpointTransform::update_point_source(std::uint16_t value) {
  // The replacement is built first and takes the place of the first operation named
  // set_point_source, which includes one made from a prefix-matched option, since its name comes
  // from the table; on that path add is not called, so it is pointed at overflow by hand.
  auto replacement = std::make_unique<LASoperationSet<point_field::point_source>>("set_point_source", value);
  for (auto& operation : operations) {
    if (std::strcmp(operation->name(), "set_point_source") == 0) {
      replacement->note_overflows_in(&overflow);
      operation = std::move(replacement);
      return;
    }
  }
  add(std::move(replacement));
}

}  // namespace tinrise
