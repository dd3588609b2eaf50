#include "html_context.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "x86_vectors.h"

// The tokenizer's states, as the HTML standard names them, less those that
// only tell errors apart or build tokens: what each takes is what decides.
enum class HtmlContext::State : std::uint8_t {
  Data,
  TagOpen,
  EndTagOpen,
  TagName,
  BeforeAttributeName,
  AttributeName,
  AfterAttributeName,
  BeforeAttributeValue,
  DoubleQuotedValue,
  SingleQuotedValue,
  UnquotedValue,
  AfterQuotedValue,
  SelfClosing,
  MarkupOpen,  // "<!"
  MarkupDash,  // "<!-"
  CommentStart,
  CommentStartDash,
  Comment,
  CommentEndDash,
  CommentEnd,
  CommentEndBang,
  Bogus,  // <!DOCTYPE ...>, <?...>, </ and no letter: all end at the first '>'
  RcData,
  RawText,
  ScriptData,
  Plaintext,
  TextLessThan,  // in the three kinds of text before Plaintext, which text_ tells
  TextEndTagOpen,
  TextEndTagName,
  ScriptEscapeStart,
  ScriptEscapeStartDash,
  Escaped,  // in a script, after "<!--"
  EscapedDash,
  EscapedDashDash,
  EscapedLessThan,
  EscapedEndTagOpen,
  EscapedEndTagName,
  DoubleEscapeStart,
  DoubleEscaped,  // in a script, after "<!--" and "<script"
  DoubleEscapedDash,
  DoubleEscapedDashDash,
  DoubleEscapedLessThan,
  DoubleEscapeEnd,
};

namespace {

constexpr std::uint32_t kOther = 0x80;  // any character above ASCII

template <typename Char>
std::uint32_t CharOf(Char c) {
  const auto value = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
  return value < 0x80 ? value : kOther;
}

// Characters go a chunk at a time, a lane each: sixteen bytes or eight units
// in an SSE2 register where the build has SSE2 (every x86-64 build), else a
// machine word (on a 32-bit build, a word twice as wide, made of two, took
// longer than a byte at a time). A look at a chunk gives a mask of bits, a
// lane's own bits set where the lane is picked, the lowest address lowest; a
// mask may pick some lanes above the lowest it picks that it should not, but
// never one below.
#ifdef __SSE2__
template <typename Char>
struct Chunks;

template <>
struct Chunks<std::uint8_t> {
  using Chunk = __m128i;
  using Mask = unsigned;
  static constexpr std::size_t kCount = 16;
  static constexpr unsigned kBitsPerLane = 1;
  static Chunk At(const std::uint8_t* data) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)); }
  static Mask Equal(Chunk chunk, std::uint8_t c) {
    return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(c)))));
  }
  static Mask High(Chunk chunk) { return static_cast<Mask>(_mm_movemask_epi8(chunk)); }
  // The lanes below `c` (at most 0x80) and those above ASCII, which are below zero as signed bytes.
  static Mask BelowOrHigh(Chunk chunk, std::uint8_t c) {
    return static_cast<Mask>(_mm_movemask_epi8(_mm_cmplt_epi8(chunk, _mm_set1_epi8(static_cast<char>(c)))));
  }
  static std::size_t Lowest(Mask mask) { return static_cast<std::size_t>(std::countr_zero(mask)) / kBitsPerLane; }
};

template <>
struct Chunks<char16_t> {
  using Chunk = __m128i;
  using Mask = unsigned;
  static constexpr std::size_t kCount = 8;
  static constexpr unsigned kBitsPerLane = 2;
  static Chunk At(const char16_t* data) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)); }
  static Mask Equal(Chunk chunk, std::uint8_t c) {
    return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, _mm_set1_epi16(c))));
  }
  static Mask High(Chunk chunk) {
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(chunk, _mm_set1_epi16(-0x80)), _mm_setzero_si128());
    return static_cast<Mask>(_mm_movemask_epi8(ascii)) ^ 0xFFFF;
  }
  // Below zero as signed units are those from 0x8000 on, which High() picks too.
  static Mask BelowOrHigh(Chunk chunk, std::uint8_t c) {
    return static_cast<Mask>(_mm_movemask_epi8(_mm_cmplt_epi16(chunk, _mm_set1_epi16(c)))) | High(chunk);
  }
  static std::size_t Lowest(Mask mask) { return static_cast<std::size_t>(std::countr_zero(mask)) / kBitsPerLane; }
};
#else
template <typename Char>
struct Chunks {
  using Chunk = std::uintptr_t;
  using Mask = Chunk;  // the top bit of each lane
  static constexpr unsigned kBits = 8 * sizeof(Char);
  static constexpr std::size_t kCount = sizeof(Chunk) / sizeof(Char);
  static constexpr Chunk kOnes = ~Chunk{0} / ((Chunk{1} << kBits) - 1);  // 1 in every lane
  static constexpr Chunk kTops = kOnes << (kBits - 1);                   // the top bit of every lane

  static Chunk At(const Char* data) {
    Chunk chunk;
    std::memcpy(&chunk, data, sizeof chunk);
    return chunk;
  }
  // Taking one away from a lane made zero may borrow from those above it and
  // mark them too, but the lowest mark is exact.
  static Mask Equal(Chunk chunk, std::uint8_t c) { return Below(chunk ^ (kOnes * c), 1); }
  // Below its top bit, a lane of 0x80 or more carries into it once 0x80 less than that bit is added.
  static Mask High(Chunk chunk) {
    return (chunk | ((chunk & ~kTops) + kOnes * ((Chunk{1} << (kBits - 1)) - 0x80))) & kTops;
  }
  // A lane below `c` (at most 0x80) borrows into its top bit when `c` is taken away.
  static Mask Below(Chunk chunk, std::uint8_t c) { return (chunk - kOnes * c) & ~chunk & kTops; }
  static Mask BelowOrHigh(Chunk chunk, std::uint8_t c) { return Below(chunk, c) | High(chunk); }
  static std::size_t Lowest(Mask mask) { return static_cast<std::size_t>(std::countr_zero(mask)) / kBits; }
};
#endif

template <typename Char, typename Stop>
std::size_t FindIf(const Char* data, std::size_t at, std::size_t count, Stop&& stop) {
  while (at < count && !stop(CharOf(data[at]))) ++at;
  return at;
}

// The first character from `at` on but before `count` whose lane `look`
// picks in its chunk, or where the last whole chunk ends. A tag's names and
// values are short, and a character at a time costs a wrong guess at the end
// of each.
template <typename Char, typename Look>
std::size_t ChunksTo(const Char* data, std::size_t at, std::size_t count, Look&& look) {
  using C = Chunks<Char>;
  for (; at + C::kCount <= count; at += C::kCount) {
    const typename C::Mask picked = look(C::At(data + at));
    if (picked != 0) return at + C::Lowest(picked);
  }
  return at;
}

// The first character from `at` on before `count` that `stop` takes, or
// `count`, found by `look`, which picks every character `stop` takes and may
// pick some others besides.
template <typename Char, typename Look, typename Stop>
std::size_t FirstWhere(const Char* data, std::size_t at, std::size_t count, Look&& look, Stop&& stop) {
  for (;; ++at) {
    at = ChunksTo(data, at, count, look);
    if (at + Chunks<Char>::kCount > count) return FindIf(data, at, count, stop);
    if (stop(CharOf(data[at]))) return at;
  }
}

// The first `c` from `at` on before `count`, or `count`.
template <typename Char>
std::size_t FindWithin(const Char* data, std::size_t at, std::size_t count, std::uint8_t c) {
  return FirstWhere(
      data, at, count, [c](auto chunk) { return Chunks<Char>::Equal(chunk, c); },
      [c](std::uint32_t k) { return k == c; });
}
std::size_t Find(const std::uint8_t* data, std::size_t at, std::size_t count, std::uint8_t c) {
  // Most stretches between tags are short: a call costs more than the look.
  const std::size_t near = FindWithin(data, at, std::min(count, at + 32), c);
  if (near < count && data[near] == c) return near;
  const void* found = std::memchr(data + near, c, count - near);
  return found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data) : count;
}
std::size_t Find(const char16_t* data, std::size_t at, std::size_t count, std::uint8_t c) {
  return FindWithin(data, at, count, c);
}

// The first character from `at` on that is one of `Stops` or above ASCII, or `count`.
template <std::uint8_t... Stops, typename Char>
std::size_t FirstOf(const Char* data, std::size_t at, std::size_t count) {
  using C = Chunks<Char>;
  return FirstWhere(
      data, at, count, [](auto chunk) { return (C::High(chunk) | ... | C::Equal(chunk, Stops)); },
      [](std::uint32_t c) { return c == kOther || ((c == Stops) || ...); });
}

// The first whitespace or one of `Stops` from `at` on, as FirstOf. The look
// takes every control character for whitespace: they are rare.
template <std::uint8_t... Stops, typename Char>
std::size_t SpaceOr(const Char* data, std::size_t at, std::size_t count) {
  using C = Chunks<Char>;
  return FirstWhere(
      data, at, count, [](auto chunk) { return (C::BelowOrHigh(chunk, ' ' + 1) | ... | C::Equal(chunk, Stops)); },
      [](std::uint32_t c) { return c == kOther || IsHtmlSpace(c) || ((c == Stops) || ...); });
}

// A tag of ASCII without quotes, which ends at its first '>': where its name
// ends, where it ends, and the '<' after it, where the look saw one.
struct PlainTag {
  std::size_t nameEnd;
  std::size_t close;
  std::optional<std::size_t> next;
};

// The plain tag whose '<' is at `at` and whose name is at `name`, where the
// two chunks from `at` on (which the data must hold) show it whole: most
// tags are short, and one look at them all at once saves a look at each
// stretch of them, every look waiting on the last.
#ifdef __SSE2__
template <typename Char>
std::optional<PlainTag> PlainTagAt(const Char* data, std::size_t at, std::size_t name) {
  using C = Chunks<Char>;
  const typename C::Chunk chunks[] = {C::At(data + at), C::At(data + at + C::kCount)};
  const auto both = [&](auto&& look) { return std::uint32_t{look(chunks[0])} | std::uint32_t{look(chunks[1])} << 16; };
  const std::uint32_t from = ~std::uint32_t{0} << ((name - at) * C::kBitsPerLane);
  // The look takes every control character for whitespace, and leaves to the states a name one ends.
  const std::uint32_t nameStops = from & both([](auto chunk) {
                                    return C::BelowOrHigh(chunk, ' ' + 1) | C::Equal(chunk, '/') | C::Equal(chunk, '>');
                                  });
  const std::uint32_t ends = from & both([](auto chunk) { return C::Equal(chunk, '>'); });
  if (nameStops == 0 || ends == 0) return std::nullopt;
  const auto close = static_cast<unsigned>(std::countr_zero(ends));
  const std::uint32_t odd =
      both([](auto chunk) { return C::Equal(chunk, '"') | C::Equal(chunk, '\'') | C::High(chunk); });
  if ((odd & from & ~(~std::uint32_t{0} << close)) != 0) return std::nullopt;
  PlainTag tag{
      at + static_cast<std::size_t>(std::countr_zero(nameStops)) / C::kBitsPerLane, at + close / C::kBitsPerLane, {}};
  const std::uint32_t stop = CharOf(data[tag.nameEnd]);
  if (!IsHtmlSpace(stop) && stop != '/' && stop != '>') return std::nullopt;
  const std::uint32_t after = both([](auto chunk) { return C::Equal(chunk, '<'); }) & (~std::uint32_t{0} << close);
  if (after != 0) tag.next = at + static_cast<std::size_t>(std::countr_zero(after)) / C::kBitsPerLane;
  return tag;
}
#else
template <typename Char>
std::optional<PlainTag> PlainTagAt(const Char*, std::size_t, std::size_t) {
  return std::nullopt;
}
#endif

// The end of a tag's name at `at`, where a tag of ASCII goes on.
template <typename Char>
std::size_t NameEnd(const Char* data, std::size_t at, std::size_t count) {
  return SpaceOr<'/', '>'>(data, at, count);
}

// A whole tag of ASCII from its name at `at` to its '>': where the '>' stands,
// and where the name ends in `nameEnd`; `count` where the tag does not end by
// then or holds a character above ASCII, which only its states can tell the
// place of. Between a tag's attributes a '/' counts as a space does.
template <typename Char>
std::size_t WholeAsciiTag(const Char* data, std::size_t at, std::size_t count, std::size_t& nameEnd) {
  // To `stop`; false where that is the end or above ASCII.
  const auto to = [&](std::size_t stop) {
    at = stop;
    return at < count && CharOf(data[at]) != kOther;
  };
  // Past whitespace (and slashes).
  const auto past = [&](bool slashes) {
    while (at < count && (IsHtmlSpace(CharOf(data[at])) || (slashes && data[at] == '/'))) ++at;
    return to(at);
  };
  if (!to(NameEnd(data, at, count))) return count;
  nameEnd = at;
  for (;;) {
    if (!past(true)) return count;
    if (data[at] == '>') return at;
    ++at;  // an attribute's name: its first character whatever it is, '=' too
    if (!to(SpaceOr<'/', '>', '='>(data, at, count)) || !past(false)) return count;
    if (data[at] != '=') continue;
    ++at;
    if (!past(false)) return count;
    if (data[at] == '>') return at;
    if (data[at] == '"') {
      if (!to(FirstOf<'"'>(data, at + 1, count))) return count;
      ++at;
    } else if (data[at] == '\'') {
      if (!to(FirstOf<'\''>(data, at + 1, count))) return count;
      ++at;
    } else if (!to(SpaceOr<'>'>(data, at, count))) {
      return count;
    }
  }
}

// Whether a start tag whose name of `length` characters begins with `c` may
// open an element whose text is read otherwise: most tags are none of them,
// and the length and first letter of their names say so at a glance.
bool MayOpenOtherText(std::uint32_t c, std::size_t length) {
  constexpr auto letter = [](char l) { return std::uint32_t{1} << (l - 'a'); };
  // By length, the first letters of those names.
  // clang-format off
  constexpr std::uint32_t kFirsts[] = {
      0, 0, 0,
      letter('x'),                  // xmp
      0,
      letter('s') | letter('t'),    // style, title
      letter('s') | letter('i'),    // script, iframe
      letter('n'),                  // noembed
      letter('n') | letter('t'),    // noframes, textarea
      letter('p'),                  // plaintext
  };
  // clang-format on
  return IsAsciiLetter(c) && length < std::size(kFirsts) && (kFirsts[length] >> (AsciiLower(c) - 'a') & 1) != 0;
}

}  // namespace

bool HtmlContext::ReferencesIn(State state) const {
  switch (state) {
    case State::Data:
    case State::TagOpen:               // what follows a '<' that starts no tag is text
    case State::BeforeAttributeValue:  // where an unquoted value starts
    case State::DoubleQuotedValue:
    case State::SingleQuotedValue:
    case State::UnquotedValue:
      return true;
    case State::RcData:
    case State::TextLessThan:
    case State::TextEndTagOpen:
    case State::TextEndTagName:
      return text_ == State::RcData;  // what follows is the text again
    default:
      return false;
  }
}

bool HtmlContext::InTag() const {
  switch (state_) {
    case State::TagOpen:
    case State::EndTagOpen:
    case State::TagName:
    case State::BeforeAttributeName:
    case State::AttributeName:
    case State::AfterAttributeName:
    case State::BeforeAttributeValue:
    case State::DoubleQuotedValue:
    case State::SingleQuotedValue:
    case State::UnquotedValue:
    case State::AfterQuotedValue:
    case State::SelfClosing:
      return true;
    default:
      return false;
  }
}

template <typename Char>
std::size_t HtmlContext::Skip(const Char* data, std::size_t at, std::size_t count) const {
  switch (state_) {
    case State::Data:
    case State::RcData:
    case State::RawText:
    case State::ScriptData:
      return Find(data, at, count, '<');
    case State::Plaintext:
      return count;
    case State::Comment:
      return Find(data, at, count, '-');
    case State::Bogus:
      return Find(data, at, count, '>');
    case State::DoubleQuotedValue:
      return Find(data, at, count, '"');
    case State::SingleQuotedValue:
      return Find(data, at, count, '\'');
    // These three stop at a character above ASCII too, which changes nothing here.
    case State::UnquotedValue:
      return SpaceOr<'>'>(data, at, count);
    case State::AttributeName:
      return SpaceOr<'/', '>', '='>(data, at, count);
    case State::Escaped:
    case State::DoubleEscaped:
      return FirstOf<'-', '<'>(data, at, count);
    default:
      return at;
  }
}

void HtmlContext::EndTag() {
  tagEnded_ = true;
  state_ = State::Data;
  if (endTag_) return;
  const std::string_view name = tag_.Get();
  if (name.empty() || !MayOpenOtherText(static_cast<std::uint8_t>(name[0]), name.size())) {
    text_ = state_;
    return;
  }
  if (name == "script") {
    state_ = State::ScriptData;
  } else if (name == "style" || name == "xmp" || name == "iframe" || name == "noembed" || name == "noframes") {
    state_ = State::RawText;
  } else if (name == "title" || name == "textarea") {
    state_ = State::RcData;
  } else if (name == "plaintext") {
    state_ = State::Plaintext;
  }
  text_ = state_;
  rawElement_ = tag_;
}

void HtmlContext::Step(std::uint32_t c) {
  const bool space = IsHtmlSpace(c);
  const bool letter = IsAsciiLetter(c);
  // Where the tokenizer would take `c` again in another state.
  const auto again = [&](State state) {
    state_ = state;
    Step(c);
  };
  // "</name" in raw text or a <title>: an end tag only when it names the element.
  const auto endTagName = [&](State otherwise) {
    if ((space || c == '/' || c == '>') && buffer_.Get() == rawElement_.Get()) {
      endTag_ = true;
      tag_ = buffer_;
      state_ = space ? State::BeforeAttributeName : c == '/' ? State::SelfClosing : State::Data;
      if (c == '>') EndTag();
    } else if (letter) {
      buffer_.Put(c);
    } else {
      again(otherwise);
    }
  };
  switch (state_) {
    case State::Data:
      if (c == '<') {
        state_ = State::TagOpen;
        tagStart_ = position_;
        tag_.Clear();
      }
      break;
    case State::TagOpen:
      if (letter) {
        state_ = State::TagName;
        endTag_ = false;
        tag_.Clear();
        tag_.Put(c);
      } else if (c == '!') {
        state_ = State::MarkupOpen;
      } else if (c == '/') {
        state_ = State::EndTagOpen;
      } else if (c == '?') {
        state_ = State::Bogus;
      } else {
        again(State::Data);
      }
      break;
    case State::EndTagOpen:
      if (letter) {
        state_ = State::TagName;
        endTag_ = true;
        tag_.Clear();
        tag_.Put(c);
      } else {
        state_ = c == '>' ? State::Data : State::Bogus;
      }
      break;
    case State::TagName:
      if (space) {
        state_ = State::BeforeAttributeName;
      } else if (c == '/') {
        state_ = State::SelfClosing;
      } else if (c == '>') {
        EndTag();
      } else {
        tag_.Put(c);
      }
      break;
    case State::BeforeAttributeName:
      if (c == '/' || c == '>') {
        again(State::AfterAttributeName);
      } else if (!space) {
        state_ = State::AttributeName;  // '=' too starts a name here
      }
      break;
    case State::AttributeName:
      if (space || c == '/' || c == '>') {
        again(State::AfterAttributeName);
      } else if (c == '=') {
        state_ = State::BeforeAttributeValue;
      }
      break;
    case State::AfterAttributeName:
      if (c == '/') {
        state_ = State::SelfClosing;
      } else if (c == '=') {
        state_ = State::BeforeAttributeValue;
      } else if (c == '>') {
        EndTag();
      } else if (!space) {
        state_ = State::AttributeName;
      }
      break;
    case State::BeforeAttributeValue:
      if (c == '"') {
        state_ = State::DoubleQuotedValue;
      } else if (c == '\'') {
        state_ = State::SingleQuotedValue;
      } else if (c == '>') {
        EndTag();
      } else if (!space) {
        state_ = State::UnquotedValue;
      }
      break;
    case State::DoubleQuotedValue:
      if (c == '"') state_ = State::AfterQuotedValue;
      break;
    case State::SingleQuotedValue:
      if (c == '\'') state_ = State::AfterQuotedValue;
      break;
    case State::UnquotedValue:
      if (space) {
        state_ = State::BeforeAttributeName;
      } else if (c == '>') {
        EndTag();
      }
      break;
    case State::AfterQuotedValue:
    case State::SelfClosing:
      if (space && state_ == State::AfterQuotedValue) {
        state_ = State::BeforeAttributeName;
      } else if (c == '/' && state_ == State::AfterQuotedValue) {
        state_ = State::SelfClosing;
      } else if (c == '>') {
        EndTag();
      } else {
        again(State::BeforeAttributeName);
      }
      break;
    case State::MarkupOpen:
      if (c == '-') {
        state_ = State::MarkupDash;
      } else {
        again(State::Bogus);
      }
      break;
    case State::MarkupDash:
      if (c == '-') {
        state_ = State::CommentStart;
      } else {
        again(State::Bogus);
      }
      break;
    case State::CommentStart:
    case State::CommentStartDash:
      if (c == '-') {
        state_ = state_ == State::CommentStart ? State::CommentStartDash : State::CommentEnd;
      } else if (c == '>') {
        state_ = State::Data;  // "<!-->" and "<!--->" are whole comments
      } else {
        state_ = State::Comment;
      }
      break;
    case State::Comment:
      if (c == '-') state_ = State::CommentEndDash;
      break;
    case State::CommentEndDash:
      state_ = c == '-' ? State::CommentEnd : State::Comment;
      break;
    case State::CommentEnd:
      if (c == '>') {
        state_ = State::Data;
      } else if (c == '!') {
        state_ = State::CommentEndBang;
      } else if (c != '-') {
        state_ = State::Comment;
      }
      break;
    case State::CommentEndBang:
      state_ = c == '-' ? State::CommentEndDash : c == '>' ? State::Data : State::Comment;
      break;
    case State::Bogus:
      if (c == '>') state_ = State::Data;
      break;
    case State::RcData:
    case State::RawText:
    case State::ScriptData:
      if (c == '<') state_ = State::TextLessThan;
      break;
    case State::Plaintext:
      break;
    case State::TextLessThan:
      if (c == '/') {
        state_ = State::TextEndTagOpen;
        buffer_.Clear();
      } else if (c == '!' && text_ == State::ScriptData) {
        state_ = State::ScriptEscapeStart;
      } else {
        again(text_);
      }
      break;
    case State::TextEndTagOpen:
    case State::EscapedEndTagOpen:
      if (letter) {
        state_ = state_ == State::TextEndTagOpen ? State::TextEndTagName : State::EscapedEndTagName;
        buffer_.Put(c);
      } else {
        again(state_ == State::TextEndTagOpen ? text_ : State::Escaped);
      }
      break;
    case State::TextEndTagName:
      endTagName(text_);
      break;
    case State::ScriptEscapeStart:
    case State::ScriptEscapeStartDash:
      if (c == '-') {
        state_ = state_ == State::ScriptEscapeStart ? State::ScriptEscapeStartDash : State::EscapedDashDash;
      } else {
        again(State::ScriptData);
      }
      break;
    case State::Escaped:
    case State::DoubleEscaped:
      if (c == '-') {
        state_ = state_ == State::Escaped ? State::EscapedDash : State::DoubleEscapedDash;
      } else if (c == '<') {
        state_ = state_ == State::Escaped ? State::EscapedLessThan : State::DoubleEscapedLessThan;
      }
      break;
    case State::EscapedDash:
    case State::DoubleEscapedDash:
    case State::EscapedDashDash:
    case State::DoubleEscapedDashDash: {
      const bool doubled = state_ == State::DoubleEscapedDash || state_ == State::DoubleEscapedDashDash;
      const bool dashDash = state_ == State::EscapedDashDash || state_ == State::DoubleEscapedDashDash;
      if (c == '-') {
        state_ = doubled ? State::DoubleEscapedDashDash : State::EscapedDashDash;
      } else if (c == '<') {
        state_ = doubled ? State::DoubleEscapedLessThan : State::EscapedLessThan;
      } else if (c == '>' && dashDash) {
        state_ = State::ScriptData;
      } else {
        state_ = doubled ? State::DoubleEscaped : State::Escaped;
      }
      break;
    }
    case State::EscapedLessThan:
      if (c == '/') {
        state_ = State::EscapedEndTagOpen;
        buffer_.Clear();
      } else if (letter) {
        state_ = State::DoubleEscapeStart;
        buffer_.Clear();
        buffer_.Put(c);
      } else {
        again(State::Escaped);
      }
      break;
    case State::EscapedEndTagName:
      endTagName(State::Escaped);
      break;
    case State::DoubleEscapeStart:
    case State::DoubleEscapeEnd: {
      const bool starting = state_ == State::DoubleEscapeStart;
      if (space || c == '/' || c == '>') {
        state_ = (buffer_.Get() == "script") == starting ? State::DoubleEscaped : State::Escaped;
      } else if (letter) {
        buffer_.Put(c);
      } else {
        again(starting ? State::Escaped : State::DoubleEscaped);
      }
      break;
    }
    case State::DoubleEscapedLessThan:
      if (c == '/') {
        state_ = State::DoubleEscapeEnd;
        buffer_.Clear();
      } else {
        again(State::DoubleEscaped);
      }
      break;
  }
}

template <typename Char>
std::size_t HtmlContext::Take(const Char* data, std::size_t count) {
  tagEnded_ = false;
  references_ = ReferencesIn(state_);
  std::size_t at = 0;
  while (at < count && ReferencesIn(state_) == references_) {
    at = Skip(data, at, count);
    if (at == count) break;
    // Most tags are ASCII from end to end, and gone through at once, text and
    // tag after tag; only a tag that holds other characters needs its states.
    // A page is mostly tags.
    while (state_ == State::Data && !watchTags_ && at + 2 < count) {
      const bool end = data[at + 1] == '/';
      const std::size_t name = at + 1 + (end ? 1 : 0);
      if (!IsAsciiLetter(CharOf(data[name]))) break;  // `name` is short of `count`
      std::size_t nameEnd = name;
      std::optional<PlainTag> plain;
      if (at + 2 * Chunks<Char>::kCount <= count) plain = PlainTagAt(data, at, name);
      const std::size_t close = plain ? plain->close : WholeAsciiTag(data, name, count, nameEnd);
      if (close == count) break;  // the states will take the tag
      if (plain) nameEnd = plain->nameEnd;
      // Any other tag leaves the text as it was.
      if (!end && MayOpenOtherText(CharOf(data[name]), nameEnd - name)) {
        endTag_ = false;
        tag_.Clear();
        for (std::size_t k = name; k < nameEnd; ++k) tag_.Put(CharOf(data[k]));
        EndTag();
      }
      if (state_ != State::Data) {
        at = close + 1;
      } else {
        at = plain && plain->next ? *plain->next : Find(data, close + 1, count, '<');
      }
    }
    if (at == count || ReferencesIn(state_) != references_) break;
    if (state_ != State::Data || data[at] != '<') at = Skip(data, at, count);
    if (at == count) break;
    position_ = taken_ + at;
    Step(CharOf(data[at++]));
    if (watchTags_ && tagEnded_) break;
  }
  taken_ += at;
  return at;
}

template std::size_t HtmlContext::Take(const std::uint8_t* data, std::size_t count);
template std::size_t HtmlContext::Take(const char16_t* data, std::size_t count);
