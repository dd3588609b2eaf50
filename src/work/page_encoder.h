#pragma once
// How a web page's text becomes the code page's bytes so that the page reads
// the same: a character the code page lacks becomes a decimal character
// reference ("&#8594;") wherever the HTML parser reads one, and '?' where it
// doesn't (comments, scripts, styles, names), never a look-alike; a byte-order
// mark at the very start goes, and a late declaration of UTF-8 is relabelled.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ansi_conversion.h"
#include "charset_declaration.h"
#include "html_context.h"

class PageEncoder final : public UnitEncoder {
 public:
  // `pairs`: a surrogate pair stands for one character, as the platform's
  // decoder makes them; else every unit is a character of its own, as the
  // program's own decoder gives one unit a sequence.
  explicit PageEncoder(bool pairs) : pairs_(pairs) {}

  // Before anything is encoded: the page's first `count` bytes, and what it is
  // relabelled with; whether its first bytes are a byte-order mark, and
  // whether a declaration may still come later.
  void Start(const std::uint8_t* first, std::size_t count, const Relabelling& relabelling);

  // The program's own decoder's units.
  void Units(std::string& bytes, TextView units) override;
  void Ascii(std::string& bytes, const std::uint8_t* ascii, std::size_t count) override;
  // UTF-8 as the platform's decoder reads it.
  void Utf8(std::string& bytes, const std::uint8_t* data, std::size_t count);

  // Just before `bytes`, all converted since the last call, are written:
  // relabels a late declaration among them, and keeps back the end of a
  // <meta> that may still turn out to be one, unless `last`.
  void Release(std::string& bytes, bool last);

 private:
  // Converts the `count` characters at `data`, each stretch whose characters
  // above ASCII all stand in one context through `convert(from, to, references)`.
  template <typename Char, typename Convert>
  void Encode(const Char* data, std::size_t count, Convert&& convert);

  const bool pairs_;
  bool markAhead_ = false;
  HtmlContext context_;
  std::optional<LateDeclaration> late_;
};
