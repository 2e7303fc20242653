// What the fuzz targets share: a private folder for the files a target must
// write (readers that take names), the parts of a multi-file input, argument
// vectors for the option parsers, and reading every point of a reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tinrise {
class LASreader;
}

namespace tinrise::fuzz {

// A fresh folder under $TMPDIR (or /tmp), made once per process and removed
// with everything in it when the process ends normally.
const std::string& work_dir();
// work_dir() + "/" + name.
std::string work_path(const std::string& name);
// Writes the bytes as the whole file (any earlier content goes).
void write_file(const std::string& path, std::string_view bytes);
// Removes every file in work_dir().
void clear_work_dir();

// The input split at each "@@PART@@": a target that needs several files (a
// point file and its LAY file, a BIL raster and its .hdr) takes them in order.
std::vector<std::string_view> split_parts(const std::uint8_t* data, std::size_t size);
inline constexpr std::string_view part_separator = "@@PART@@";

// argv for an option parser, which blanks what it consumes: mutable copies,
// null-terminated, alive as long as the object.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> words);
  int argc() const { return static_cast<int>(pointers.size()) - 1; }
  char** argv() { return pointers.data(); }

 private:
  std::vector<std::string> storage;
  std::vector<char*> pointers;
};

// Reads points until the end (or `limit` points), touching every field so
// that the sanitizers see each value; returns the count.
std::int64_t read_points(LASreader& reader, std::int64_t limit = 1 << 20);
// Every point, then for each target index that lies in the file a seek there
// and `after_seek` points from it.
void read_and_seek(LASreader& reader, std::initializer_list<std::int64_t> targets, std::int64_t after_seek);

}  // namespace tinrise::fuzz
