// Unnamed temporary files in $TMPDIR (else /tmp), gone from their folder from
// the start and from the disk when closed: where a run keeps bytes it reads
// back (records of a read, an output completed before it is passed on).
#pragma once

#include <cstdio>

namespace tinrise {

// The folder temporary files go to: $TMPDIR when set, else /tmp.
const char* temporary_folder();

// A file descriptor of a new file in `folder` that no other process can
// open, or -1.
int unnamed_file_in(const char* folder);

// unnamed_file_in(temporary_folder()) as a FILE opened for reading and
// writing, or null.
std::FILE* unnamed_temporary_file();

}  // namespace tinrise
