/*
 * Creates temporary files that never get a name another process can open: an O_TMPFILE file where
 * the file system supports one, else a mkostemp file unlinked at once, then wraps it as a
 * read-write stdio stream.
 */
#include "las/core/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tinrise {

const char* temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder == nullptr || *folder == '\0' ? "/tmp" : folder;
}

int unnamed_file_in(const char* folder) {
  int fd = ::open(folder, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without unnamed files: a named one, removed at once.
  std::string path = std::string(folder) + "/tinrise-XXXXXX";
  fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

std::FILE* unnamed_temporary_file() {
  const int fd = unnamed_file_in(temporary_folder());
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w+b");
  // A failed fdopen closes the descriptor, so it does not leak.
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace tinrise
