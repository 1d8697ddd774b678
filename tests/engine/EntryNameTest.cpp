#include <gtest/gtest.h>

#include <string>

#include "engine/EntryName.h"

// One name check serves both judges: a name after a 30-byte header, with the
// image ending right after it unless cut shorter.
TEST(EntryName, NamesTheFirstRuleBroken) {
  static const struct {
    const char* What;
    std::string Name;
    int MaxLength;
    size_t Cut;  // bytes of the name missing at the image's end
    const char* Expected;
  } kCases[] = {
      {"a plain name", "dir/a.txt", 80, 0, nullptr},
      {"no name", "", 80, 0, "name-missing"},
      {"80 bytes pass", std::string(80, 'n'), 80, 0, nullptr},
      {"81 bytes do not", std::string(81, 'n'), 80, 0, "name-too-long"},
      {"any length without a limit", std::string(300, 'n'), 0, 0, nullptr},
      {"too long before outside", std::string(81, 'n'), 80, 1, "name-too-long"},
      {"one byte past the image", "a.txt", 80, 1, "name-outside"},
      {"outside before a control byte", std::string("a\x01") + "b", 80, 1, "name-outside"},
      {"a zero byte", std::string("a\0b", 3), 80, 0, "name-control"},
      {"0x1F", "a\x1F", 80, 0, "name-control"},
      {"blank, 0x7F and 0xE9 pass", " a\x7F\xE9 ", 80, 0, nullptr},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    const std::string Image = std::string(30, 'h') + Case.Name;
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Image.data());
    const char* Reason = CheckEntryName(Bytes, static_cast<int64_t>(Image.size() - Case.Cut), 30,
                                        static_cast<uint16_t>(Case.Name.size()), Case.MaxLength);
    EXPECT_STREQ(Reason, Case.Expected);
  }
}
