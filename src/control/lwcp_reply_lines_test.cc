#include "control/lwcp_reply_lines.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Varnel::Livewire::Pellicor {
namespace {

// U+FFFD as UTF-8, written out so a mistake in the decoder cannot hide here.
#define FFFD "\xEF\xBF\xBD"

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct ReplyCase {
  std::string name;
  std::string bytes;  // everything the console sent before it closed
  std::vector<std::string> lines;
  std::optional<std::string> rest;  // the unterminated rest at the close
};

const std::vector<ReplyCase>& Cases() {
  static const std::vector<ReplyCase> cases = {
      {"CR LF, LF and a lone CR each end a line",
       "one\r\ntwo\nthree\rfour",
       {"one", "two", "three"},
       "four"},
      {"empty lines are dropped", "\r\n\r\n\n\r\rx\r\n\n", {"x"}, std::nullopt},
      {"a two-byte character",
       "Caf\xC3\xA9\r\n",
       {"Caf\xC3\xA9"},
       std::nullopt},
      {"a four-byte character",
       "\xF0\x9F\x98\x80!\r",
       {"\xF0\x9F\x98\x80!"},
       std::nullopt},
      {"a line end cuts a character short", "Caf\xC3\r\nx", {"Caf" FFFD}, "x"},
      {"the close cuts a character short",
       "ok\nCaf\xE2\x82",
       {"ok"},
       "Caf" FFFD},
      {"ill-formed bytes",
       "\xFF\xC0\xAFx\n",
       {FFFD FFFD FFFD "x"},
       std::nullopt},
  };
  return cases;
}

// Feeds `reads` one after the other; checks that a line comes only with the
// read that holds its line end, and returns every line and the rest.
std::pair<std::vector<std::string>, std::optional<std::string>> Feed(
    const std::vector<std::string_view>& reads) {
  LwcpReplyLines reply;
  std::vector<std::string> lines;
  for (std::string_view read : reads) {
    const std::vector<std::string> completed = reply.Add(Bytes(read));
    if (!completed.empty()) {
      EXPECT_NE(read.find_first_of("\r\n"), std::string_view::npos)
          << ::testing::PrintToString(std::string(read));
    }
    lines.insert(lines.end(), completed.begin(), completed.end());
  }
  return {lines, reply.Finish()};
}

TEST(LwcpReplyLinesTest, LinesDoNotDependOnHowTheBytesAreCutIntoReads) {
  for (const ReplyCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string_view bytes = c.bytes;
    const auto expected = std::make_pair(c.lines, c.rest);
    EXPECT_EQ(Feed({bytes}), expected);
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      EXPECT_EQ(Feed({bytes.substr(0, cut), bytes.substr(cut)}), expected)
          << "cut at " << cut;
    }
    std::vector<std::string_view> one_by_one;
    for (size_t i = 0; i < bytes.size(); ++i) {
      one_by_one.push_back(bytes.substr(i, 1));
    }
    EXPECT_EQ(Feed(one_by_one), expected) << "one byte at a time";
  }
}

TEST(LwcpReplyLinesTest, TextUnitsCountTheDecodedTextInUtf16) {
  LwcpReplyLines reply;
  EXPECT_EQ(reply.TextUnits(), 0u);
  reply.Add(Bytes("a\xC3"));  // the second character is not whole yet
  EXPECT_EQ(reply.TextUnits(), 1u);
  reply.Add(Bytes("\xA9\r\n"));
  EXPECT_EQ(reply.TextUnits(), 4u);
  reply.Add(Bytes("\xF0\x9F\x98\x80"));  // one surrogate pair
  EXPECT_EQ(reply.TextUnits(), 6u);
  reply.Add(Bytes("\xFF"));
  EXPECT_EQ(reply.TextUnits(), 7u);
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
