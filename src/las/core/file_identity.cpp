/*
 * Answers questions about a file name through stat and lstat: which device and inode it reaches,
 * what kind of object it is, and whether the name itself is a link; a null name or failed call
 * means nothing there.
 */
#include "las/core/file_identity.h"

#include <sys/stat.h>

namespace tinrise {

std::optional<FileIdentity> identify_file(const char* name) {
  struct stat status;
  if (name == nullptr || stat(name, &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

PathKind path_kind(const char* name) {
  struct stat status;
  if (name == nullptr || stat(name, &status) != 0) return PathKind::absent;
  if (S_ISREG(status.st_mode)) return PathKind::regular;
  if (S_ISDIR(status.st_mode)) return PathKind::directory;
  return PathKind::other;
}

bool is_symbolic_link(const char* name) {
  struct stat status;
  return name != nullptr && lstat(name, &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace tinrise
