#include "page_encoder.h"

#include "ascii_run.h"

namespace {

bool StartsWithMark(const std::uint8_t* data, std::size_t count) {
  return count >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
}

}  // namespace

void PageEncoder::Start(const std::uint8_t* first, std::size_t count, const Relabelling& relabelling) {
  markAhead_ = StartsWithMark(first, count);
  if (relabelling.late) late_.emplace(relabelling.label);
}

template <typename Char, typename Convert>
void PageEncoder::Encode(const Char* data, std::size_t count, Convert&& convert) {
  // A stretch of ASCII converts the same in any context, so it joins the stretches around it.
  std::size_t start = 0;
  std::optional<bool> references;  // where the stretch's characters above ASCII stand, once it has one
  for (std::size_t at = 0; at < count;) {
    const std::size_t taken = context_.Take(data + at, count - at);
    const bool here = context_.ReadsReferences();
    if (references != here && !AllAscii(data + at, taken)) {
      if (references) {
        convert(start, at, *references);
        start = at;
      }
      references = here;
    }
    at += taken;
  }
  if (start < count) convert(start, count, references.value_or(false));
}

void PageEncoder::Units(std::string& bytes, TextView units) {
  if (markAhead_ && !units.empty()) {
    markAhead_ = false;
    if (units[0] == u'\uFEFF') units.remove_prefix(1);
  }
  Encode(units.data(), units.size(), [&](std::size_t from, std::size_t to, bool references) {
    const TextView stretch = units.substr(from, to - from);
    if (references) {
      AppendTextAsAnsiOrReferences(bytes, stretch, pairs_);
    } else {
      AppendTextAsAnsiExactly(bytes, stretch);
    }
  });
}

void PageEncoder::Ascii(std::string& bytes, const std::uint8_t* ascii, std::size_t count) {
  markAhead_ = false;
  for (std::size_t at = 0; at < count;) at += context_.Take(ascii + at, count - at);
  bytes.append(reinterpret_cast<const char*>(ascii), count);
}

void PageEncoder::Utf8(std::string& bytes, const std::uint8_t* data, std::size_t count) {
  if (markAhead_ && count > 0) {
    markAhead_ = false;
    if (StartsWithMark(data, count)) {
      data += 3;
      count -= 3;
    }
  }
  Encode(data, count, [&](std::size_t from, std::size_t to, bool references) {
    if (references) {
      AppendUtf8AsAnsiOrReferences(bytes, data + from, to - from);
    } else {
      AppendUtf8AsAnsiExactly(bytes, data + from, to - from);
    }
  });
}

void PageEncoder::Release(std::string& bytes, bool last) {
  if (late_) late_->Release(bytes, last);
}
