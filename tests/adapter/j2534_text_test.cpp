#include <gtest/gtest.h>

#include <string>

#include "adapter/j2534_api.h"

namespace tarkvel {
namespace {

QString text_of(const std::string& bytes, std::size_t size) {
  return j2534_text_from_buffer(bytes.data(), size);
}

TEST(J2534TextBuffer, StopsAtZeroOrBufferEnd) {
  const std::string with_zero("04.04\0garbage", 13);
  EXPECT_EQ(text_of(with_zero, with_zero.size()), "04.04");
  // Filled to the end without a zero byte: read up to the end, no further.
  const std::string full(80, 'A');
  EXPECT_EQ(text_of(full + "BEYOND", 80), QString(80, QLatin1Char('A')));
  EXPECT_EQ(text_of("", 0), "");
}

TEST(J2534TextBuffer, DropsInvalidUtf8AndKeepsValidText) {
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"\xCF\xF0\xE8\xE2\xE5\xF2 v1", " v1"},  // a single-byte Cyrillic code page loses its letters
      {"\xD0\x9F\xD1\x80\xD0\xB8", "При"},     // valid UTF-8 stays
      {"a\xC0\xAF"
       "b",
       "ab"},  // overlong form
      {"a\xED\xA0\x80"
       "b",
       "ab"},  // surrogate
      {"a\xE2\x82"
       "b",
       "ab"},  // cut short, the next byte is kept
      {"a\xF4\x90\x80\x80"
       "b",
       "ab"},                                    // beyond U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four-byte sequence
      {"x\xE2\x82", "x"},                        // cut by the end of the text
      {"  padded \r\n", "  padded \r\n"},        // blanks stay here; callers trim
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(c.bytes, c.bytes.size()), QString::fromUtf8(c.text)) << c.bytes;
  }
}

}  // namespace
}  // namespace tarkvel
