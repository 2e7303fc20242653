/*
 * Finds one row of a CSV table by the value in its COORD_REF_SYS_CODE column and serves that row's
 * fields by column name. find reads the header line through LineReader, trims the names, then
 * scans the remaining lines. It splits only lines whose text contains the code's digits. The
 * matched fields and the raw line stay in the object until the next find, which clears them first.
 * field, integer, real and text look a column's index up by name and return the row's field at
 * that index.
 */
#include "geo/geo_epsg_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/number_text.h"

namespace tinrise {
namespace {

// No row of a real table comes near this; a longer line is damage and is
// skipped instead of growing a buffer to whatever a broken file holds.
constexpr std::size_t max_line = 16384;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Hands out the lines of a file without their line ends, reading it in
// blocks. `too_long` tells that a line was cut and must not be used.
class LineReader {
 public:
  // The 64 KiB block is reused for every line; a line may span several reads.
  explicit LineReader(std::FILE* file) : file(file), buffer(65536) {}

  // False at the end of the file.
  bool next(std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    bool any = false;
    for (;;) {
      // Refills when the block is used up. A read of zero bytes ends the current line, or the
      // file.
      if (position == filled) {
        filled = std::fread(buffer.data(), 1, buffer.size(), file);
        position = 0;
        if (filled == 0) break;
      }
      // `any` lets a last line without '\n' still count, while a file that ends right after '\n'
      // reports the end.
      any = true;
      const char* start = buffer.data() + position;
      const char* end = static_cast<const char*>(std::memchr(start, '\n', filled - position));
      const std::size_t length = end ? static_cast<std::size_t>(end - start) : filled - position;
      // Only max_line bytes are kept. The rest of an overlong line is still consumed, so the next
      // call starts on the following line.
      const std::size_t room = max_line - line.size();
      line.append(start, std::min(length, room));
      if (length > room) too_long = true;
      position += length;
      if (end) {
        position++;
        break;
      }
    }
    // Drops the '\r' of a CRLF line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
  }

 private:
  std::FILE* file;
  std::vector<char> buffer;
  std::size_t position = 0;
  std::size_t filled = 0;
};

}  // namespace

std::vector<std::string> split_csv_line(const std::string& line) {
  // Starts with one empty field, so "" gives one field and "a," gives two ("a" and "").
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); k++) {
    const char c = line[k];
    if (quoted) {
      // Inside quotes, a doubled quote yields one: `"a""b",c` gives `a"b` and `c`.
      if (c == '"' && k + 1 < line.size() && line[k + 1] == '"') {
        fields.back().push_back('"');
        k++;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back().push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

GeoEpsgTable::Found GeoEpsgTable::find(const std::string& path, int code) {
  columns.clear();
  row.clear();
  row_line.clear();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return Found::no_file;
  LineReader lines(file.get());
  std::string line;
  bool too_long = false;
  // An empty file, or a header line longer than max_line, gives no_row.
  if (!lines.next(line, too_long) || too_long) return Found::no_row;
  columns = split_csv_line(line);
  for (std::string& name : columns) {
    // Names may be padded ("COORD_REF_SYS_CODE, COORD_REF_SYS_NAME").
    const std::size_t first = name.find_first_not_of(' ');
    const std::size_t last = name.find_last_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  }
  std::size_t code_column = columns.size();
  for (std::size_t k = 0; k < columns.size(); k++) {
    // The last column with that name wins if the header repeats it.
    if (columns[k] == "COORD_REF_SYS_CODE") code_column = k;
  }
  if (code_column == columns.size()) return Found::no_row;
  // The substring test is only a filter: for code 2056 a row holding 20561 also passes, so the
  // parsed field is compared exactly.
  const std::string code_text = std::to_string(code);
  while (lines.next(line, too_long)) {
    // Most rows cannot hold the code at all: only those that can are split.
    if (too_long || line.find(code_text) == std::string::npos) continue;
    std::vector<std::string> fields = split_csv_line(line);
    std::int64_t value = 0;
    if (code_column < fields.size() && read_integer_text(fields[code_column].c_str(), value) && value == code) {
      row = std::move(fields);
      row_line = line;
      return Found::row;
    }
  }
  return Found::no_row;
}

const std::string* GeoEpsgTable::field(const char* column) const {
  // Bounded by both sizes, so a short row leaves its later columns missing.
  for (std::size_t k = 0; k < columns.size() && k < row.size(); k++) {
    if (columns[k] == column) return &row[k];
  }
  return nullptr;
}

bool GeoEpsgTable::integer(const char* column, int& value) const {
  const std::string* text = field(column);
  std::int64_t read = 0;
  // Values outside the int range are refused rather than cut.
  if (text == nullptr || !read_integer_text(text->c_str(), read) || read < INT32_MIN || read > INT32_MAX) return false;
  value = static_cast<int>(read);
  return true;
}

bool GeoEpsgTable::real(const char* column, double& value) const {
  const std::string* text = field(column);
  double read = 0.0;
  if (text == nullptr || !read_real_text(text->c_str(), read) || !std::isfinite(read)) return false;
  value = read;
  return true;
}

std::string GeoEpsgTable::text(const char* column) const {
  const std::string* found = field(column);
  return found ? *found : std::string();
}

}  // namespace tinrise
