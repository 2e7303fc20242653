// Splitting a command text into arguments as the tool quotes them.
#include "common/command_words.h"

#include <gtest/gtest.h>

namespace tinrise {
namespace {

TEST(CommandWords, SplitAtBlanksKeepingQuotedNamesWhole) {
  using Words = std::vector<std::string>;
  const std::pair<const char*, Words> cases[] = {
      {"", {}},
      {"   ", {}},
      {"tinrise -i a.las", {"tinrise", "-i", "a.las"}},
      {"tinrise  -i \"my tiles/a 1.las\" -okpz ", {"tinrise", "-i", "my tiles/a 1.las", "-okpz"}},
      {"-odir \"\"", {"-odir", ""}},
      {"a\tb\nc\r\nd", {"a", "b", "c", "d"}},
      {"-i \"unclosed name", {"-i", "unclosed name"}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(split_command_words(text), words) << text;
}

}  // namespace
}  // namespace tinrise
