/*
 * Gives fuzz targets a scratch folder that is made once per process and emptied and removed at
 * normal exit, helpers to write and clear files in it, a splitter for multi-part inputs, a mutable
 * argv and point-reading loops. work_dir builds the folder on its first call, and work_path,
 * write_file and clear_work_dir all go through it. read_points folds every point field into a
 * volatile sink, and read_and_seek reads to the end before seeking back to the chosen indices.
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "las/io/las_reader.h"

namespace tinrise::fuzz {
namespace {

// mkdtemp replaces the XXXXXX in place, so the string's own buffer is passed; failure aborts,
// because no target can run without the folder.
std::string make_work_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tinrise_fuzz_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("tinrise fuzz: mkdtemp");
    std::abort();
  }
  return pattern;
}

// The files go first because rmdir removes only an empty folder.
void remove_work_dir() {
  clear_work_dir();
  rmdir(work_dir().c_str());
}

}  // namespace

const std::string& work_dir() {
  static const std::string dir = [] {
    std::string made = make_work_dir();
    return made;
  }();
  // It is registered after dir is built, so at exit remove_work_dir runs before dir is destroyed,
  // and work_dir() can still return it.
  static const bool registered = std::atexit(remove_work_dir) == 0;
  (void)registered;
  return dir;
}

std::string work_path(const std::string& name) { return work_dir() + "/" + name; }

void write_file(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::abort();
  }
  // Opening with wb truncates the file, so empty input leaves an empty file.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void clear_work_dir() {
  DIR* dir = opendir(work_dir().c_str());
  if (dir == nullptr) return;
  // Names are gathered first and unlinked only after closedir, so the folder is not changed while
  // it is being listed.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) unlink(work_path(name).c_str());
}

// N separators give N + 1 views into data, empty ones included: empty input gives one empty part,
// and a@@PART@@@@PART@@b gives a, an empty part and b.
std::vector<std::string_view> split_parts(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> parts;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const std::size_t at = rest.find(part_separator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + part_separator.size());
  }
  parts.push_back(rest);
  return parts;
}

Arguments::Arguments(std::vector<std::string> words) : storage(std::move(words)) {
  // storage is not resized after this, so the pointers into it stay valid; argc does not count the
  // final nullptr.
  for (std::string& word : storage) pointers.push_back(word.data());
  pointers.push_back(nullptr);
}

std::int64_t read_points(LASreader& reader, std::int64_t limit) {
  std::int64_t count = 0;
  // volatile keeps the loads from being optimized away.
  volatile std::uint64_t sink = 0;
  while (count < limit && reader.next_point()) {
    const LASpoint& p = reader.point;
    // Coordinates are cast to uint32 so the sum is done in unsigned arithmetic, and the time's
    // bits are copied so that NaN adds without any float arithmetic.
    std::uint64_t sum = static_cast<std::uint32_t>(p.X) + static_cast<std::uint32_t>(p.Y) +
                        static_cast<std::uint32_t>(p.Z) + p.intensity + p.classification + p.user_data +
                        p.extended_classification + p.rgb[0] + p.rgb[1] + p.rgb[2] + p.rgb[3] + p.wave_packet[0];
    std::uint64_t time_bits;
    std::memcpy(&time_bits, &p.gps_time, sizeof(time_bits));
    sum += time_bits;
    for (std::int32_t k = 0; k < p.extra_byte_count && p.extra_bytes != nullptr; k++) sum += p.extra_bytes[k];
    sink = sink + sum;
    count++;
  }
  return count;
}

void read_and_seek(LASreader& reader, std::initializer_list<std::int64_t> targets, std::int64_t after_seek) {
  read_points(reader);
  for (const std::int64_t target : targets) {
    // Negative targets and failed seeks are skipped; the first read has already reached the end,
    // so each seek goes back.
    if (target < 0 || !reader.seek(target)) continue;
    read_points(reader, after_seek);
  }
}

}  // namespace tinrise::fuzz
