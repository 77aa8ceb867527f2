// The tokenizer over a system-layer file: the same tokens as from memory, peek seeking back, and
// a memory text pushed over the file and popped again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "harness.h"
#include "loader_side.h"
#include "module_on_files.h"
#include "support/temp_folder.h"
#include "util/textparser.h"

namespace {

// Opens a string in memory as a system-layer file, pushes that handle on the parser and reads it
// to the end in one sequence, so each read starts where the last one stopped. The test owns the
// handle and closes it after the parser's last read.
class TextParserFile : public harness::ModuleOnFiles {
 protected:
  TextParserFile() : ModuleOnFiles(false) {}
};

TEST_F(TextParserFile, ReadsPeeksAndStacksSources) {
  std::string text = "technique \"two words\"\n{ pass { a b } } {1, 2}";
  const zyrFile file = zyrFileOpenFromMemory(text.data(), static_cast<uint32_t>(text.size()));
  ASSERT_NE(file, 0);
  CQxTextParser parser;
  ASSERT_TRUE(parser.PushFile(file));
  char buffer[64];
  parser.PeekString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "technique");
  parser.ReadString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "technique");

  ASSERT_TRUE(parser.PushMemory("inner"));
  parser.ReadString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "inner");
  parser.Pop();

  // Popping uncovers the file source just behind "technique", so the quoted token is next.
  parser.ReadString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "two words");
  EXPECT_EQ(parser.Top()->line, 1);
  parser.ReadBlock(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "{ pass { a b } }");
  // The newline lies between the quoted token and the block, so reading the block moves the line
  // from 1 to 2.
  EXPECT_EQ(parser.Top()->line, 2);
  int values[4] = {0, 0, 0, 0};
  EXPECT_EQ(parser.ReadIntArray(values, 4, 4), 2);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], 2);
  parser.ReadString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(parser.ReadChar(), 0);
  zyrFileClose(file);
}

}  // namespace
