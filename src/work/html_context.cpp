#include "html_context.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

// Characters go a machine word at a time, a lane each: on a 32-bit build, a
// word twice as wide, made of two, took longer than a byte at a time.
using Word = std::uintptr_t;

template <typename Char>
struct Lanes {
  static constexpr unsigned kBits = 8 * sizeof(Char);
  static constexpr std::size_t kCount = sizeof(Word) / sizeof(Char);
  static constexpr Word kOnes = ~Word{0} / ((Word{1} << kBits) - 1);  // 1 in every lane
  static constexpr Word kTops = kOnes << (kBits - 1);                 // the top bit of every lane

  static Word At(const Char* data) {
    Word word;
    std::memcpy(&word, data, sizeof word);
    return word;
  }
  // The top bit of each lane that equals `c`. Taking one away from a lane made
  // zero may borrow from those above it and mark them too, but the lowest mark
  // is exact, and the lowest address is the lowest lane.
  static Word Equal(Word word, std::uint8_t c) {
    const Word other = word ^ (kOnes * c);
    return (other - kOnes) & ~other & kTops;
  }
  // The top bit of each lane above ASCII: below its top bit, a lane of 0x80
  // or more carries into it once 0x80 less than that bit is added.
  static Word High(Word word) { return (word | ((word & ~kTops) + kOnes * ((Word{1} << (kBits - 1)) - 0x80))) & kTops; }
  static std::size_t Lowest(Word marks) { return static_cast<std::size_t>(std::countr_zero(marks)) / kBits; }
};

template <typename Char, typename Stop>
std::size_t FindIf(const Char* data, std::size_t at, std::size_t count, Stop&& stop) {
  while (at < count && !stop(CharOf(data[at]))) ++at;
  return at;
}

// The first character from `at` on but before `count` whose lane `marks`
// marks in its word, or where the last whole word ends. A tag's names and
// values are short, and a character at a time costs a wrong guess at the end
// of each.
template <typename Char, typename Marks>
std::size_t WordsTo(const Char* data, std::size_t at, std::size_t count, Marks&& marks) {
  using L = Lanes<Char>;
  for (; at + L::kCount <= count; at += L::kCount) {
    const Word stops = marks(L::At(data + at));
    if (stops != 0) return at + L::Lowest(stops);
  }
  return at;
}

// The first `c` from `at` on before `count`, or `count`.
template <typename Char>
std::size_t FindWithin(const Char* data, std::size_t at, std::size_t count, std::uint8_t c) {
  at = WordsTo(data, at, count, [c](Word word) { return Lanes<Char>::Equal(word, c); });
  return FindIf(data, at, count, [c](std::uint32_t k) { return k == c; });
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
  using L = Lanes<Char>;
  at = WordsTo(data, at, count, [](Word word) { return (L::High(word) | ... | L::Equal(word, Stops)); });
  return FindIf(data, at, count, [](std::uint32_t c) { return c == kOther || ((c == Stops) || ...); });
}

// The first whitespace or one of `Stops` from `at` on, as FirstOf.
template <std::uint8_t... Stops, typename Char>
std::size_t SpaceOr(const Char* data, std::size_t at, std::size_t count) {
  return FirstOf<'\t', '\n', '\f', '\r', ' ', Stops...>(data, at, count);
}

// A whole tag of ASCII from its name at `at` to its '>': where the '>' stands,
// and where the name ends in `nameEnd`; `count` where the tag does not end by
// then or holds a character above ASCII, which only its states can tell the
// place of. Between a tag's attributes a '/' counts as a space does.
template <typename Char>
std::size_t WholeAsciiTag(const Char* data, std::size_t at, std::size_t count, std::size_t& nameEnd) {
  // To `stop`, or past whitespace (and slashes); false where that is the end or above ASCII.
  const auto to = [&](std::size_t stop) {
    at = stop;
    return at < count && CharOf(data[at]) != kOther;
  };
  const auto past = [&](bool slashes) {
    while (at < count && (IsHtmlSpace(CharOf(data[at])) || (slashes && data[at] == '/'))) ++at;
    return to(at);
  };
  if (!to(SpaceOr<'/', '>'>(data, at, count))) return count;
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

// Whether a start tag whose name begins with `c` may open an element whose
// text is read otherwise: most tags are none of them, and the first letter says so.
bool MayOpenOtherText(std::uint32_t c) {
  switch (AsciiLower(c)) {
    case 's':
    case 't':
    case 'x':
    case 'i':
    case 'n':
    case 'p':
      return true;
    default:
      return false;
  }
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
  if (name.empty() || !MayOpenOtherText(static_cast<std::uint8_t>(name[0]))) {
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
      const std::size_t close = WholeAsciiTag(data, name, count, nameEnd);
      if (close == count) break;  // the states will take the tag
      endTag_ = end;
      tag_.Clear();
      if (!end && MayOpenOtherText(CharOf(data[name]))) {
        for (std::size_t k = name; k < nameEnd; ++k) tag_.Put(CharOf(data[k]));
      }
      EndTag();
      at = state_ == State::Data ? Find(data, close + 1, count, '<') : close + 1;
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
