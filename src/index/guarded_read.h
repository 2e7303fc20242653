// Runs one field read of an index and tells whether the stream had the
// bytes: the index readers turn a failure into the field's own message.
#pragma once

namespace tinrise {

template <typename Read>
bool guarded_read(Read&& read) {
  try {
    read();
    return true;
  } catch (int) {
    return false;
  }
}

}  // namespace tinrise
