// Where the running program lies. The tool finds its EPSG tables, its README
// and its companion programs from there, whichever folder it is started in.
#pragma once

#include <string>

namespace tinrise {

// The folder of the running executable, from /proc/self/exe, without a
// trailing slash; "" when it cannot be read.
std::string executable_folder();

}  // namespace tinrise
