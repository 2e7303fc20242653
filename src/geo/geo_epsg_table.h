// Reads one row of an EPSG table file (pcs.csv, gcs.csv): comma-separated,
// quoted where needed, the first line naming the columns. Columns are found
// by name because published tables differ in their extra columns. Used by
// the projection parser for the codes it does not know by itself.
#pragma once

#include <string>
#include <vector>

namespace tinrise {

class GeoEpsgTable final {
 public:
  enum class Found { row, no_file, no_row };

  // Looks for the row whose COORD_REF_SYS_CODE is `code`.
  Found find(const std::string& path, int code);

  // Fields of the found row by column name; false when the table has no such
  // column or the field is empty or no number.
  bool integer(const char* column, int& value) const;
  bool real(const char* column, double& value) const;
  // The text of a field, empty when missing.
  std::string text(const char* column) const;
  // The found row as it stands in the file, for messages.
  const std::string& row_text() const { return row_line; }

 private:
  const std::string* field(const char* column) const;

  std::vector<std::string> columns;
  std::vector<std::string> row;
  std::string row_line;
};

// Splits one CSV line into fields: double quotes enclose a field that may
// hold commas, and two double quotes inside stand for one.
std::vector<std::string> split_csv_line(const std::string& line);

}  // namespace tinrise
