#pragma once
// Where in a web page an HTML parser reads character references, followed as
// the page comes: its tokenizer's states, kept to what tells where text, tags,
// comments and the raw text of scripts and styles begin and end. Only ASCII
// moves it; every other character is neither a letter nor a space to it, so
// it reads UTF-8, an 8-bit code page and UTF-16 alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text.h"

// The characters the tokenizer takes for whitespace (a carriage return is a line feed to it).
inline bool IsHtmlSpace(std::uint32_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }
inline char AsciiLower(std::uint32_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c); }

class HtmlContext {
 public:
  // `watchTags`: Take() also stops just after every tag's '>', for TagEnded().
  explicit HtmlContext(bool watchTags = false) : watchTags_(watchTags) {}

  // Takes the next characters of the page (bytes or UTF-16 units) for as long
  // as they stand where the parser reads references, or for as long as they
  // don't; returns how many, at least one of `count` when that is not 0.
  // A character other than ASCII among them would be text (or an attribute's
  // value) exactly when ReadsReferences().
  template <typename Char>
  std::size_t Take(const Char* data, std::size_t count);

  // Where the characters last taken stand: in text, in the text of a <title>
  // or <textarea>, or in an attribute's value, the parser reads references;
  // in tag and attribute names, comments, <!...> and <?...>, and the raw text
  // of scripts, styles and the like, it doesn't.
  bool ReadsReferences() const { return references_; }

  // With `watchTags`: the last character taken was the '>' of a tag, whose
  // name (in lower case) and kind these tell, and whose '<' stood at TagStart().
  bool TagEnded() const { return tagEnded_; }
  std::string_view TagName() const { return tag_.Get(); }
  bool IsEndTag() const { return endTag_; }
  // Whether a tag may have begun (a '<' in text) and not ended; TagName() is
  // then the name so far.
  bool InTag() const;
  // How many characters came before the '<' of the tag in hand, or the last one.
  std::uint64_t TagStart() const { return tagStart_; }
  // How many characters have been taken in all.
  std::uint64_t Taken() const { return taken_; }

 private:
  enum class State : std::uint8_t;
  // Characters in the state in hand that would change nothing, from `at` on;
  // returns where the first that may change something stands.
  template <typename Char>
  std::size_t Skip(const Char* data, std::size_t at, std::size_t count) const;
  // One character, 0x80 standing for every one above ASCII.
  void Step(std::uint32_t c);
  void EndTag();
  bool ReferencesIn(State state) const;

  // A name as far as the tokenizer tells one from another; a longer one than
  // any it treats apart is none of them.
  struct Name {
    void Clear() { length = 0; }
    void Put(std::uint32_t c) {
      if (length < text.size()) text[length] = AsciiLower(c);
      ++length;
    }
    std::string_view Get() const { return length <= text.size() ? std::string_view(text.data(), length) : "\x80"; }
    std::array<char, 12> text{};
    std::size_t length = 0;
  };

  bool watchTags_;
  State state_{};
  State text_{};  // the kind of text a '<' in it came from: that of a <title>, a style, a script
  bool references_ = true;
  bool tagEnded_ = false;
  bool endTag_ = false;
  Name tag_;                    // the name of the tag in hand
  Name rawElement_;             // the element whose raw text or <title> text this is
  Name buffer_;                 // the letters after "</" in such text, or after "<" in a script
  std::uint64_t taken_ = 0;     // characters taken before this call
  std::uint64_t position_ = 0;  // that of the character in hand
  std::uint64_t tagStart_ = 0;
};
