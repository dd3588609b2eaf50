// The contexts a thread finds a piece ahead of a page's conversion against
// those of the tokenizer going a state at a time over the whole text: in the
// bytes, and in the byte-wise decoder's units, whatever the pieces the bytes
// come in, even where the units part from the bytes; and what the encoder
// writes with them against what it writes finding them as it goes, however
// it is given the text.

#include "page_contexts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html_contexts.h"
#include "page_encoder.h"
#include "support/utf8_whole_decoding.h"

namespace {

const std::string kArrow = "\xE2\x86\x92";      // U+2192: three bytes, one unit
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600: four bytes, one unit, 0xF600
// U+1003C: four bytes, well-formed, whose unit is '<' to the decoder, which keeps the low 16 bits.
const std::string kLessInUnits = "\xF0\x90\x80\xBC";

struct Page {
  const char* name;
  std::string bytes;
  friend void PrintTo(const Page& page, std::ostream* out) { *out << page.name; }
};

const Page kPages[] = {
    {"TextAndTags", "<p class=\"x\">a " + kArrow + " b</p><br/>" + kArrow + "<td>" + kArrow + "</td>"},
    {"Values", "<img alt=\"" + kArrow + "\" title='" + kArrow + "' id=" + kArrow + " " + kArrow + "=" + kArrow + ">"},
    {"Names", "<p" + kArrow + " a" + kArrow + "=x></p" + kArrow + ">" + kArrow},
    {"CommentsAndMarkup", "<!-- " + kArrow + " -->" + kArrow + "<!DOCTYPE " + kArrow + "><?x " + kArrow + ">" + kArrow},
    {"Script", "<script>if (a < b) s = \"" + kArrow + "</p>\";</script>" + kArrow + "<script><!-- <script>" + kArrow +
                   "</script>" + kArrow + " --></script>" + kArrow},
    {"RawTextAndTitle", "<style>" + kArrow + "</p></style>" + kArrow + "<title>" + kArrow + "<b></title>" + kArrow +
                            "<textarea>" + kArrow + "</textarea><plaintext>" + kArrow},
    {"LongTagsAndText", "<a href=\"https://example.org/" + kArrow + "/path/page.html\" class=\"a b c\">" +
                            std::string(40, 'x') + kArrow + "</a>" + std::string(70, ' ') + "<div>" + kEmoji +
                            "</div>"},
    {"Emoji", "<p title=\"" + kEmoji + "\">" + kEmoji + "</p><script>" + kEmoji + "</script>" + kEmoji},
    // The units part from the bytes in each of these: the thread hands its cutter over before them.
    {"UnitThatIsALessThan", "<p>" + kArrow + " " + kLessInUnits + "script>" + kArrow + "</script>" + kArrow},
    {"ZeroByteInAName", "<p>" + kArrow + "<scr" + std::string(1, '\0') + "ipt>" + kArrow + "</script>" + kArrow},
    {"BrokenSequenceTakingALessThan", "<p>" + kArrow + "\xC3<style>" + kArrow + "</style>" + kArrow},
    {"StrayContinuations", "<p>" + kArrow + "\x80\x80 <i title=\"" + kArrow + "\">" + kArrow + "</i>"},
    {"CutShortAtTheEnd", "<p title=\"" + kArrow + "\">" + kArrow + "\xE2\x86"},
};

// The ways of cutting `size` bytes in pieces: in two at every byte, and a byte at a time.
std::vector<std::vector<std::size_t>> Cuttings(std::size_t size) {
  std::vector<std::vector<std::size_t>> cuttings{{size}};
  for (std::size_t at = 1; at < size; ++at) cuttings.push_back({at, size});
  std::vector<std::size_t> bytes;
  for (std::size_t at = 1; at <= size; ++at) bytes.push_back(at);
  cuttings.push_back(bytes);
  return cuttings;
}

std::string Describe(const std::vector<std::size_t>& ends) {
  std::string described = "pieces ending at";
  for (const std::size_t end : ends) described += " " + std::to_string(end);
  return described;
}

class ContextsAheadOf : public testing::TestWithParam<Page> {};

TEST_P(ContextsAheadOf, BytesAgreeWithTheStates) {
  const std::string& bytes = GetParam().bytes;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::vector<bool> states = ContextsOf(HtmlContext(true), data, bytes.size(), bytes.size());
  const std::span<const std::uint8_t> text(data, bytes.size());
  for (const std::vector<std::size_t>& ends : Cuttings(bytes.size())) {
    ASSERT_EQ(ByCuts(text, CutsAhead(bytes, ends, text)), states) << Describe(ends);
  }
}

TEST_P(ContextsAheadOf, UnitsAgreeWithTheStates) {
  const std::string& bytes = GetParam().bytes;
  const Text units = DecodeUtf8Bytes(reinterpret_cast<const std::uint8_t*>(bytes.c_str()),
                                     static_cast<std::int32_t>(bytes.size()), [](std::int32_t, std::int32_t) {});
  const std::vector<bool> states = ContextsOf(HtmlContext(true), units.data(), units.size(), units.size());
  const std::span<const char16_t> text(units);
  for (const std::vector<std::size_t>& ends : Cuttings(bytes.size())) {
    ASSERT_EQ(ByCuts(text, CutsAhead(bytes, ends, text)), states) << Describe(ends);
  }
}

// What the encoder writes of the page's text, taken `step` characters at a
// time, once it was given the page's bytes in the pieces that end at `ends`,
// with the contexts found ahead, or with `ends` empty as it goes.
template <typename Char>
std::string Encoded(std::string_view bytes, const std::vector<std::size_t>& ends, std::span<const Char> text,
                    std::size_t step) {
  const bool units = sizeof(Char) == 2;
  PageEncoder encoder(!units);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t from = 0;
  for (const std::size_t end : ends) {
    if (from == 0) encoder.Start(data, end, Relabelling{}, true);
    encoder.Read(data + from, end - from);
    from = end;
  }
  if (ends.empty()) encoder.Start(data, bytes.size(), Relabelling{}, false);
  std::string written;
  for (std::size_t at = 0; at < text.size(); at += step) {
    const std::size_t count = std::min(step, text.size() - at);
    if constexpr (units) {
      encoder.Units(written, TextView(text.data() + at, count));
    } else {
      encoder.Utf8(written, text.data() + at, count);
    }
  }
  return written;
}

TEST_P(ContextsAheadOf, EncoderWritesWhatItWritesAsItGoes) {
  const std::string& bytes = GetParam().bytes;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.c_str());
  const Text units = DecodeUtf8Bytes(data, static_cast<std::int32_t>(bytes.size()), [](std::int32_t, std::int32_t) {});
  for (const std::size_t step : {std::size_t{1}, std::size_t{3}, bytes.size()}) {
    const std::span<const std::uint8_t> text(data, bytes.size());
    const std::string inBytes = Encoded(bytes, {}, text, step);
    const std::string inUnits = Encoded(bytes, {}, std::span<const char16_t>(units), step);
    for (const std::vector<std::size_t>& ends : Cuttings(bytes.size())) {
      ASSERT_EQ(Encoded(bytes, ends, text, step), inBytes) << Describe(ends) << ", taken " << step << " at a time";
      ASSERT_EQ(Encoded(bytes, ends, std::span<const char16_t>(units), step), inUnits)
          << "in units, " << Describe(ends) << ", taken " << step << " at a time";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, ContextsAheadOf, testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
