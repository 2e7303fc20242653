#include "common/executable_folder.h"

#include <unistd.h>

#include <vector>

namespace tinrise {

std::string executable_folder() {
  // readlink does not say whether it cut the name short: a result that fills
  // the buffer is read again into a larger one.
  for (std::size_t size = 4096; size <= (std::size_t{1} << 20); size *= 4) {
    std::vector<char> path(size);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) return {};
    if (static_cast<std::size_t>(length) == path.size()) continue;
    const std::string executable(path.data(), static_cast<std::size_t>(length));
    const std::size_t slash = executable.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : executable.substr(0, slash);
  }
  return {};
}

}  // namespace tinrise
