// Which file a name refers to, and what kind of thing it is: two names of one
// file ("a.las", "./a.las", a link) must be seen as one, so that no output of
// a run ever lands on one of its inputs. Used by the write opener and the tool.
#pragma once

#include <cstdint>
#include <optional>

namespace tinrise {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file the name leads to (links followed); none when
// nothing exists under the name.
std::optional<FileIdentity> identify_file(const char* name);

enum class PathKind { absent, regular, directory, other };

// What the name leads to (links followed): other is a device, a fifo or a
// socket, which an output name may well mean ("/dev/null", a named pipe).
PathKind path_kind(const char* name);

// True when the name itself is a symbolic link.
bool is_symbolic_link(const char* name);

}  // namespace tinrise
