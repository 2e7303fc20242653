// What -h lists, on the built binary: every option some parser of the tool
// compares an argument with. The names are taken from the parsers' sources,
// so that an option added to a parser and not to the summary is caught.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace tinrise {
namespace {

using test::run_binary;

const std::string sources = std::string(TINRISE_TEST_DATA) + "/../../src/";

// The parsers, in the order they see the command line.
const char* const parser_sources[] = {
    "geo/geo_projection_parser.cpp",
    "options/open/las_reader_factory.cpp",
    "options/process/las_point_filter_options.cpp",
    "options/process/las_point_transform_options.cpp",
    "options/open/las_writer_factory.cpp",
    "tool/command_line.cpp",
};

// Every quoted text of the form "-name": the options a parser compares
// with, and the prefixes it tests (which end in '_').
std::set<std::string> quoted_names(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string code = text.str();
  std::set<std::string> names;
  auto name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t at = code.find("\"-"); at != std::string::npos; at = code.find("\"-", at + 1)) {
    std::size_t end = at + 2;
    if (end >= code.size() || !std::isalpha(static_cast<unsigned char>(code[end]))) continue;
    while (end < code.size() && name_char(code[end])) end++;
    if (end < code.size() && code[end] == '"' && code[end - 1] != '_') names.insert(code.substr(at + 1, end - at - 1));
  }
  return names;
}

std::set<std::string> words_of(const std::string& text) {
  std::set<std::string> words;
  std::string word;
  for (const char c : text + "\n") {
    if (c == ' ' || c == '\n' || c == '(' || c == ')' || c == ',') {
      if (!word.empty()) words.insert(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

TEST(Help, ListsEveryOptionTheParsersTake) {
  const auto help = run_binary({"-h"});
  ASSERT_EQ(help.status, 0);
  const std::set<std::string> listed = words_of(help.err);

  // Names the filter spells only to leave them to other parsers, and none
  // takes: the tool refuses them, so -h need not name them.
  const std::set<std::string> refused = {"-clip_to_bb", "-clip_to_bounding_box"};
  for (const std::string& name : refused) {
    const auto r = run_binary({"-i", "x.las", name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, "ERROR: cannot understand argument '" + name + "'\n") << name;
  }

  for (const char* source : parser_sources) {
    const std::set<std::string> names = quoted_names(sources + source);
    EXPECT_FALSE(names.empty()) << source;
    for (const std::string& name : names) {
      if (refused.count(name)) continue;
      EXPECT_TRUE(listed.count(name)) << name << " of " << source << " is not in the output of -h";
    }
  }

  // Names the projection parser builds from a prefix and a name or a suffix.
  for (const char* name : {"-target_utm", "-target_epsg", "-target_sp83", "-target_sp27", "-target_lcc",
                           "-target_tm", "-target_aeac", "-target_latlong", "-target_longlat", "-target_ecef",
                           "-vertical_navd88_geoid12b", "-vertical_navd88_geoid12a", "-vertical_navd88_geoid12",
                           "-vertical_navd88_geoid09", "-vertical_navd88_geoid06", "-vertical_navd88_geoid03",
                           "-vertical_navd88_geoid99", "-vertical_navd88_geoid96"}) {
    EXPECT_TRUE(listed.count(name)) << name << " is not in the output of -h";
  }
}

}  // namespace
}  // namespace tinrise
