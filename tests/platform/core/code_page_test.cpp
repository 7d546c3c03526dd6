// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool ShiftJisLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

class ShiftJisCodePage : public testing::Test {
 protected:
  platform::ScopedLeadByteTest shift_jis_{ShiftJisLeadByte};
};

// "\x95\x5C" is the kanji "hyou" and "\x83\x7C" the katakana "po": both end in
// a byte that looks like "\" or "|".
TEST_F(ShiftJisCodePage, SearchesStepOverTrailBytes) {
  const std::string text =
      "a\x95\x5C"
      "b\\c\x83\x7C|d";
  EXPECT_EQ(platform::FindCharInText(text, '\\'), 4u);
  EXPECT_EQ(platform::FindLastCharInText(text, '\\'), 4u);
  EXPECT_EQ(platform::FindCharInText(text, '|'), 8u);
  EXPECT_EQ(platform::FindCharInText("\x95\x5C", '\\'), std::string::npos);
  EXPECT_EQ(platform::FindLastCharInText("x\x83\x7C", '|'), std::string::npos);
}

TEST_F(ShiftJisCodePage, LeadByteAtTheEndCountsAsOneByte) {
  const std::string text = "ab\x95";
  EXPECT_EQ(platform::CharLengthAt(text, 2), 1u);
  EXPECT_EQ(platform::FindCharInText(text, '\x95'), 2u);
}

TEST_F(ShiftJisCodePage, UpperCaseLeavesDoubleByteCharactersAlone) {
  // The trail byte 0x61 would be "a" on its own.
  EXPECT_EQ(platform::UpperCaseText("/files=\x83\x61x"), "/FILES=\x83\x61X");
}

TEST(CodePage, AsciiBehavesAsPlainBytes) {
  EXPECT_EQ(platform::UpperCaseText("/install=Yes"), "/INSTALL=YES");
  EXPECT_EQ(platform::FindCharInText("a|b|c", '|', 2), 3u);
  EXPECT_EQ(platform::FindLastCharInText("a\\b\\c", '\\'), 3u);
  EXPECT_EQ(platform::FindCharInText("", '|'), std::string::npos);
}

}  // namespace
