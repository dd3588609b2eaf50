#pragma once
// Where a web page says it is UTF-8, found as a browser finds it before it reads
// the page, so that a page converted to the ANSI code page can say what it has
// become: a page that still declared UTF-8 would be decoded as UTF-8 and show
// every accented letter as a replacement character.

#include <cstdint>
#include <string_view>
#include <vector>

#include "html_context.h"
#include "text.h"

// The bytes [start, end) of a file.
struct ByteRange {
  std::int32_t start = 0;
  std::int32_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// How many of a page's first bytes a browser searches for the declaration.
inline constexpr std::int32_t kDeclarationSearchBytes = 1024;

// The values of the declarations among the first kDeclarationSearchBytes of
// `data` that name UTF-8 ("utf-8" or "utf8", in any case), in order: the
// encoding of an XML declaration at the very start, and the charset of the
// <meta> the HTML standard's prescan settles on (its charset attribute, or the
// charset= in the content of a Content-Type pragma). Each value is an ASCII
// label without the whitespace around it; a declaration of any other encoding
// gives nothing.
std::vector<ByteRange> FindUtf8Declarations(const std::uint8_t* data, std::int32_t count);

// The label browsers know a Windows ANSI code page by; empty for one they don't.
std::string_view WebLabelOfCodePage(int codePage);

// What a file written in `codePage` says in place of UTF-8: its label at the
// declarations' values. Nothing for a file that is no page by its name, nor for
// a code page without a label. `late`: the prescan found no declaration at all,
// and a browser acts on the first <meta> with a charset that its parser meets.
struct Relabelling {
  std::string_view label;
  std::vector<ByteRange> values;
  bool late = false;
};
Relabelling RelabellingOf(TextView path, const std::uint8_t* data, std::int32_t count, int codePage);

// The first <meta> with a charset the parser meets in a page whose first bytes
// declared nothing, found in the converted bytes as they go out (they read as
// the page did, ASCII for ASCII) and relabelled when it names UTF-8.
class LateDeclaration {
 public:
  explicit LateDeclaration(std::string_view label) : label_(label) {}

  // As PageEncoder::Release.
  void Release(std::string& bytes, bool last);

 private:
  const std::string_view label_;
  HtmlContext context_{true};
  std::string held_;  // the start of a <meta>, from its '<' on, kept back at the last call
  bool settled_ = false;
};
