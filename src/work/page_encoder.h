#pragma once
// How a web page's text becomes the code page's bytes so that the page reads
// the same: a character the code page lacks becomes a decimal character
// reference ("&#8594;") wherever the HTML parser reads one, and '?' where it
// doesn't (comments, scripts, styles, names), never a look-alike; a byte-order
// mark at the very start goes, and a late declaration of UTF-8 is relabelled.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ansi_conversion.h"
#include "charset_declaration.h"
#include "page_contexts.h"

class PageEncoder final : public UnitEncoder {
 public:
  // `pairs`: a surrogate pair stands for one character, as the platform's
  // decoder makes them; else every unit is a character of its own, as the
  // program's own decoder gives one unit a sequence.
  explicit PageEncoder(bool pairs) : pairs_(pairs) {}

  // Before anything is encoded: the page's first `count` bytes, and what it is
  // relabelled with; whether its first bytes are a byte-order mark, and
  // whether a declaration may still come later. With `ahead`, the contexts
  // of the page are found on a thread of their own (ContextsAhead) from its
  // bytes as they are read.
  void Start(const std::uint8_t* first, std::size_t count, const Relabelling& relabelling, bool ahead);
  // The page's next `count` bytes, the first ones too, as soon as they are
  // read; with `ahead`, they stay as they are until Release() has returned
  // after the next call. They are counted, as Utf8Census counts them.
  void Read(const std::uint8_t* bytes, std::size_t count);
  // Waits until the thread looks at no bytes but the last it was given.
  void Release();
  // Stops the thread; nothing is encoded after.
  void StopAhead();
  // Once every byte is read: whether they all read as UTF-8 text.
  bool IsUtf8Text();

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
  // Finds the cuts of the `count` characters at `data`, the text's next, or has them from the thread.
  template <typename Char>
  void CutsOf(const Char* data, std::size_t count);

  const bool pairs_;
  bool markAhead_ = false;
  std::unique_ptr<ContextsAhead> ahead_;
  std::vector<ContextsAhead::Bytes> firstText_;  // what the first bytes make of the text, for the thread
  bool cutsAhead_ = false;                       // the thread cuts the text
  std::uint64_t covered_ = 0;                    // how far it has cut
  Utf8Census census_;                            // where the thread does not count the bytes
  ContextCutter cutter_;                         // where the thread cuts none
  std::vector<ContextCut> cuts_;                 // found, from the `nextCut_`th on not yet passed
  std::size_t nextCut_ = 0;
  bool references_ = false;  // the context of the stretch in hand
  std::uint64_t taken_ = 0;  // the characters of the text encoded so far
  std::optional<LateDeclaration> late_;
};
