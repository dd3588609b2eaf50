// The HTML standard's prescan of a byte stream for its encoding, and its reading
// of an XML declaration, step by step, keeping where each value lies. The
// prescan takes the first <meta> that names an encoding it knows, skipping
// comments, other tags with their attributes, and <!...>, </...> and <?...>; a
// search that reaches the end of the bytes finds nothing.

#include "charset_declaration.h"

#include <algorithm>
#include <optional>
#include <string>

#include "page_name.h"

namespace {

// Every label of the Encoding Standard. A label outside it names no encoding,
// and the prescan goes on past its <meta>.
constexpr std::string_view kLabels =
    "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8 "
    "866 cp866 csibm866 ibm866 "
    "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2 "
    "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3 "
    "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4 "
    "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988 "
    "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e iso-8859-6-i "
    "iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987 "
    "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 iso_8859-7 "
    "iso_8859-7:1987 sun_eu_greek "
    "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 iso_8859-8 "
    "iso_8859-8:1988 visual "
    "csiso88598i iso-8859-8-i logical "
    "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6 "
    "iso-8859-13 iso8859-13 iso885913 "
    "iso-8859-14 iso8859-14 iso885914 "
    "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9 "
    "iso-8859-16 "
    "cskoi8r koi koi8 koi8-r koi8_r "
    "koi8-ru koi8-u "
    "csmacintosh mac macintosh x-mac-roman "
    "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874 "
    "cp1250 windows-1250 x-cp1250 "
    "cp1251 windows-1251 x-cp1251 "
    "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 iso_8859-1 "
    "iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252 "
    "cp1253 windows-1253 x-cp1253 "
    "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
    "windows-1254 x-cp1254 "
    "cp1255 windows-1255 x-cp1255 "
    "cp1256 windows-1256 x-cp1256 "
    "cp1257 windows-1257 x-cp1257 "
    "cp1258 windows-1258 x-cp1258 "
    "x-mac-cyrillic x-mac-ukrainian "
    "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk "
    "gb18030 "
    "big5 big5-hkscs cn-big5 csbig5 x-x-big5 "
    "cseucpkdfmtjapanese euc-jp x-euc-jp "
    "csiso2022jp iso-2022-jp "
    "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis "
    "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 windows-949 "
    "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement "
    "unicodefffe utf-16be "
    "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le "
    "x-user-defined";

bool IsSpace(std::uint8_t byte) { return IsHtmlSpace(byte); }
char Lower(std::uint8_t byte) { return AsciiLower(byte); }

bool IsLabel(std::string_view label) {
  for (std::string_view rest = kLabels; !rest.empty();) {
    const std::size_t space = std::min(rest.find(' '), rest.size());
    if (rest.substr(0, space) == label) return true;
    rest.remove_prefix(std::min(space + 1, rest.size()));
  }
  return false;
}

// What a declared label names, and where it lies.
struct Declared {
  enum Kind { NoEncoding, Utf8, Other } kind = NoEncoding;
  ByteRange value;
};

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::int32_t count) : data_(data), count_(count) {}

  std::int32_t Count() const { return count_; }
  std::uint8_t operator[](std::int32_t at) const { return data_[at]; }
  // The bytes at `at` are `text`, letters in any case where `text` has them in lower case.
  bool Match(std::int32_t at, std::string_view text, bool anyCase) const {
    if (at < 0 || text.size() > static_cast<std::size_t>(count_ - at)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::uint8_t byte = data_[at + static_cast<std::int32_t>(i)];
      if ((anyCase ? Lower(byte) : static_cast<char>(byte)) != text[i]) return false;
    }
    return true;
  }

  // The encoding the label in `range` names once the whitespace around it is
  // gone ("get an encoding").
  Declared LabelIn(ByteRange range) const {
    while (range.start < range.end && IsSpace(data_[range.start])) ++range.start;
    while (range.end > range.start && IsSpace(data_[range.end - 1])) --range.end;
    std::string label;
    for (std::int32_t at = range.start; at < range.end; ++at) label.push_back(Lower(data_[at]));
    if (!IsLabel(label)) return {Declared::NoEncoding, range};
    return {label == "utf-8" || label == "utf8" ? Declared::Utf8 : Declared::Other, range};
  }

 private:
  const std::uint8_t* data_;
  std::int32_t count_;
};

// An attribute as the prescan reads it: name and value in lower case, and where
// the value lies (without its quotes).
struct Attribute {
  std::string name;
  std::string value;
  ByteRange valueRange;
};

// What a step of the prescan came to. Running out of bytes ends the whole prescan.
enum class Read { Found, NotFound, OutOfBytes };

class Prescan {
 public:
  explicit Prescan(const Bytes& bytes) : bytes_(bytes) {}

  // The declaration of the first <meta> that names an encoding; nullopt when none does.
  std::optional<Declared> Run();

 private:
  bool More() const { return at_ < bytes_.Count(); }
  // Moves on to the first byte that `stop` accepts; false when there is none.
  template <typename Stop>
  bool SkipUntil(Stop&& stop) {
    while (More() && !stop(bytes_[at_])) ++at_;
    return More();
  }
  // "<" or "</" and a letter.
  bool TagStartsAt(std::int32_t at) const {
    const std::int32_t name = at + (bytes_.Match(at, "</", false) ? 2 : 1);
    return bytes_[at] == '<' && name < bytes_.Count() && IsAsciiLetter(bytes_[name]);
  }
  bool SkipComment();
  Read ReadMeta(Declared& declared);
  Read ReadAttribute(Attribute& attribute);
  Read ReadValue(Attribute& attribute);
  Declared CharsetInContent(const Attribute& content) const;

  const Bytes& bytes_;
  std::int32_t at_ = 0;
};

std::optional<Declared> Prescan::Run() {
  // An XML declaration in UTF-16 says UTF-16 before any <meta>.
  if (bytes_.Match(0, std::string_view("<\0?\0x\0", 6), false) ||
      bytes_.Match(0, std::string_view("\0<\0?\0x", 6), false)) {
    return std::nullopt;
  }
  for (; More(); ++at_) {
    if (bytes_.Match(at_, "<!--", false)) {
      if (!SkipComment()) return std::nullopt;
    } else if (bytes_.Match(at_, "<meta", true) && at_ + 5 < bytes_.Count() &&
               (IsSpace(bytes_[at_ + 5]) || bytes_[at_ + 5] == '/')) {
      at_ += 5;
      Declared declared;
      const Read read = ReadMeta(declared);
      if (read == Read::OutOfBytes) return std::nullopt;
      if (read == Read::Found) return declared;
    } else if (TagStartsAt(at_)) {
      // Another tag: its name, then its attributes, whatever they hold.
      if (!SkipUntil([](std::uint8_t byte) { return IsSpace(byte) || byte == '>'; })) return std::nullopt;
      Attribute attribute;
      Read read;
      while ((read = ReadAttribute(attribute)) == Read::Found) {
      }
      if (read == Read::OutOfBytes) return std::nullopt;
    } else if (bytes_.Match(at_, "<!", false) || bytes_.Match(at_, "</", false) || bytes_.Match(at_, "<?", false)) {
      if (!SkipUntil([](std::uint8_t byte) { return byte == '>'; })) return std::nullopt;
    }
  }
  return std::nullopt;
}

// From "<!--" to the first '>' after two '-', which may be those of "<!--" itself.
bool Prescan::SkipComment() {
  for (at_ += 4; More(); ++at_) {
    if (bytes_[at_] == '>' && bytes_[at_ - 1] == '-' && bytes_[at_ - 2] == '-') return true;
  }
  return false;
}

// The attributes of one <meta>, from the byte after its name: Found when they
// name an encoding, in the charset attribute or in the content of a
// Content-Type pragma. A repeated attribute counts the first time only.
Read Prescan::ReadMeta(Declared& declared) {
  std::vector<std::string> names;
  bool gotPragma = false;
  std::optional<bool> needPragma;
  std::optional<Declared> charset;
  Attribute attribute;
  Read read;
  while ((read = ReadAttribute(attribute)) == Read::Found) {
    if (std::find(names.begin(), names.end(), attribute.name) != names.end()) continue;
    names.push_back(attribute.name);
    if (attribute.name == "http-equiv") {
      gotPragma = gotPragma || attribute.value == "content-type";
    } else if (attribute.name == "content") {
      const Declared found = CharsetInContent(attribute);
      if (found.kind != Declared::NoEncoding && !charset) {
        charset = found;
        needPragma = true;
      }
    } else if (attribute.name == "charset") {
      charset = bytes_.LabelIn(attribute.valueRange);
      needPragma = false;
    }
  }
  if (read == Read::OutOfBytes) return read;
  if (!needPragma || (*needPragma && !gotPragma) || charset->kind == Declared::NoEncoding) return Read::NotFound;
  declared = *charset;
  return Read::Found;
}

// One attribute of a tag: NotFound at the tag's '>'. A name without '=' has an empty value.
Read Prescan::ReadAttribute(Attribute& attribute) {
  attribute = Attribute();
  if (!SkipUntil([](std::uint8_t byte) { return !IsSpace(byte) && byte != '/'; })) return Read::OutOfBytes;
  if (bytes_[at_] == '>') return Read::NotFound;
  for (;; ++at_) {
    if (!More()) return Read::OutOfBytes;
    const std::uint8_t byte = bytes_[at_];
    if (byte == '=' && !attribute.name.empty()) {
      ++at_;
      return ReadValue(attribute);
    }
    if (IsSpace(byte)) break;
    if (byte == '/' || byte == '>') return Read::Found;
    attribute.name.push_back(Lower(byte));
  }
  if (!SkipUntil([](std::uint8_t byte) { return !IsSpace(byte); })) return Read::OutOfBytes;
  if (bytes_[at_] != '=') return Read::Found;
  ++at_;
  return ReadValue(attribute);
}

// The value after an attribute's '=': quoted, or up to whitespace or '>'.
Read Prescan::ReadValue(Attribute& attribute) {
  if (!SkipUntil([](std::uint8_t byte) { return !IsSpace(byte); })) return Read::OutOfBytes;
  const std::uint8_t first = bytes_[at_];
  if (first == '>') return Read::Found;
  const bool quoted = first == '"' || first == '\'';
  const auto ends = [&](std::uint8_t byte) { return quoted ? byte == first : IsSpace(byte) || byte == '>'; };
  if (quoted) ++at_;
  const std::int32_t start = at_;
  // An unquoted value has at least its first byte, whatever it is.
  for (bool firstByte = !quoted;; firstByte = false, ++at_) {
    if (!More()) return Read::OutOfBytes;
    if (!firstByte && ends(bytes_[at_])) break;
    attribute.value.push_back(Lower(bytes_[at_]));
  }
  attribute.valueRange = {start, at_};
  if (quoted) ++at_;
  return Read::Found;
}

// The encoding named by the first "charset" followed by '=' in a content value,
// quoted or up to whitespace or ';'.
Declared Prescan::CharsetInContent(const Attribute& content) const {
  const std::string& text = content.value;
  const std::int32_t base = content.valueRange.start;  // a value holds one character a byte
  const auto range = [base](std::size_t start, std::size_t end) {
    return ByteRange{base + static_cast<std::int32_t>(start), base + static_cast<std::int32_t>(end)};
  };
  const auto skipSpaces = [&text](std::size_t at) {
    while (at < text.size() && IsSpace(static_cast<std::uint8_t>(text[at]))) ++at;
    return at;
  };
  for (std::size_t at = 0;;) {
    const std::size_t found = text.find("charset", at);
    if (found == std::string::npos) return {};
    at = skipSpaces(found + 7);
    if (at >= text.size() || text[at] != '=') continue;
    at = skipSpaces(at + 1);
    if (at >= text.size()) return {};
    const char first = text[at];
    if (first == '"' || first == '\'') {
      const std::size_t close = text.find(first, at + 1);
      if (close == std::string::npos) return {};
      return bytes_.LabelIn(range(at + 1, close));
    }
    std::size_t end = at;
    while (end < text.size() && !IsSpace(static_cast<std::uint8_t>(text[end])) && text[end] != ';') ++end;
    return bytes_.LabelIn(range(at, end));
  }
}

// The encoding of an XML declaration at the very start, as far as its '>'.
std::optional<Declared> XmlDeclaration(const Bytes& bytes) {
  if (!bytes.Match(0, "<?xml", false)) return std::nullopt;
  std::int32_t end = 5;
  while (end < bytes.Count() && bytes[end] != '>') ++end;
  if (end == bytes.Count()) return std::nullopt;
  std::int32_t at = 5;
  while (at < end && !bytes.Match(at, "encoding", false)) ++at;
  if (at == end) return std::nullopt;
  at += 8;
  const auto skipControls = [&] {
    while (at < end && bytes[at] <= 0x20) ++at;
  };
  skipControls();
  if (at == end || bytes[at] != '=') return std::nullopt;
  ++at;
  skipControls();
  if (at == end || (bytes[at] != '"' && bytes[at] != '\'')) return std::nullopt;
  const std::uint8_t quote = bytes[at];
  const std::int32_t start = ++at;
  while (at < end && bytes[at] != quote) {
    if (bytes[at] <= 0x20) return std::nullopt;
    ++at;
  }
  if (at == end) return std::nullopt;
  return bytes.LabelIn({start, at});
}

}  // namespace

std::vector<ByteRange> FindUtf8Declarations(const std::uint8_t* data, std::int32_t count) {
  const Bytes bytes(data, std::clamp(count, 0, kDeclarationSearchBytes));
  std::vector<ByteRange> values;
  for (const std::optional<Declared>& found : {XmlDeclaration(bytes), Prescan(bytes).Run()}) {
    if (found && found->kind == Declared::Utf8) values.push_back(found->value);
  }
  return values;
}

std::string_view WebLabelOfCodePage(int codePage) {
  switch (codePage) {
    case 874:
      return "windows-874";
    case 932:
      return "shift_jis";
    case 936:
      return "gbk";
    case 949:
      return "euc-kr";
    case 950:
      return "big5";
    case 1250:
      return "windows-1250";
    case 1251:
      return "windows-1251";
    case 1252:
      return "windows-1252";
    case 1253:
      return "windows-1253";
    case 1254:
      return "windows-1254";
    case 1255:
      return "windows-1255";
    case 1256:
      return "windows-1256";
    case 1257:
      return "windows-1257";
    case 1258:
      return "windows-1258";
    default:
      return {};
  }
}

Relabelling RelabellingOf(TextView path, const std::uint8_t* data, std::int32_t count, int codePage) {
  const std::string_view label = WebLabelOfCodePage(codePage);
  if (label.empty() || !IsPageNameInAnyCase(path)) return {};
  const bool declared = Prescan(Bytes(data, std::clamp(count, 0, kDeclarationSearchBytes))).Run().has_value();
  return {label, FindUtf8Declarations(data, count), !declared};
}

void LateDeclaration::Release(std::string& bytes, bool last) {
  if (settled_ && held_.empty()) return;
  if (!held_.empty()) bytes.insert(0, held_);
  // Where bytes[0] stands among all the bytes the tokenizer has taken.
  const std::uint64_t base = context_.Taken() - held_.size();
  held_.clear();
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t at = context_.Taken() - base; !settled_ && at < bytes.size();) {
    at += context_.Take(data + at, bytes.size() - at);
    if (!context_.TagEnded() || context_.IsEndTag() || context_.TagName() != "meta" || context_.TagStart() < base) {
      continue;
    }
    const auto start = static_cast<std::size_t>(context_.TagStart() - base);
    const std::optional<Declared> declared = Prescan(Bytes(data + start, static_cast<std::int32_t>(at - start))).Run();
    if (!declared) continue;  // no charset, or none the browser knows
    settled_ = true;
    if (declared->kind == Declared::Utf8) {
      bytes.replace(start + static_cast<std::size_t>(declared->value.start),
                    static_cast<std::size_t>(declared->value.end - declared->value.start), label_);
    }
  }
  // A tag whose name is "meta" so far may still be one.
  if (settled_ || last || !context_.InTag() || !std::string_view("meta").starts_with(context_.TagName()) ||
      context_.TagStart() < base) {
    return;
  }
  const auto start = static_cast<std::size_t>(context_.TagStart() - base);
  held_.assign(bytes, start);
  bytes.resize(start);
}
