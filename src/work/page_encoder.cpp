/*
 * Turns a page's text into the code page's bytes stretch by stretch, with character references
 * where the HTML parser reads them and without elsewhere. Units, Ascii and Utf8 go through Encode,
 * which has CutsOf find the cuts, from the thread that Read feeds or from the cutter here, and
 * passes them in order. `taken_`, `covered_` and the cuts count one text, without its mark, so
 * Start must come before the first Read, and the text must be handed over in order.
 */
#include "page_encoder.h"

#include <system_error>

#include "ascii_run.h"

namespace {

bool StartsWithMark(const std::uint8_t* data, std::size_t count) {
  return count >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
}

}  // namespace

void PageEncoder::Start(const std::uint8_t* first, std::size_t count, const Relabelling& relabelling, bool ahead) {
  markAhead_ = StartsWithMark(first, count);
  if (relabelling.late) late_.emplace(relabelling.label);
  if (!ahead) return;
  try {
    // The program's own decoder gives one unit a sequence, the text it encodes.
    ahead_ = std::make_unique<ContextsAhead>(!pairs_);
  } catch (const std::system_error&) {
    return;  // no thread to be had: the contexts are found as the page is converted
  }
  cutsAhead_ = true;
  // The text of the first bytes: without the mark, each declaration's value the label.
  std::size_t from = markAhead_ ? 3 : 0;
  // With a mark and one value at bytes 40 to 45, the thread gets bytes 3 to 40, the label, then
  // the bytes from 45 on. These are views, so the label must outlive the thread's look at them.
  for (const ByteRange& value : relabelling.values) {
    firstText_.emplace_back(first + from, static_cast<std::size_t>(value.start) - from);
    firstText_.emplace_back(reinterpret_cast<const std::uint8_t*>(relabelling.label.data()), relabelling.label.size());
    from = static_cast<std::size_t>(value.end);
  }
  firstText_.emplace_back(first + from, count - from);
}

void PageEncoder::Read(const std::uint8_t* bytes, std::size_t count) {
  // The census goes where the other thread waits: in units, which the thread
  // counts as it cuts, on the conversion's; in bytes, on the thread's.
  const bool units = !pairs_;
  if (!ahead_ || units) census_.Add(bytes, count);
  if (!ahead_) return;
  const ContextsAhead::Bytes read(bytes, count);
  // One broken sequence is allowed while bytes are pending: the one their end cuts short.
  const ContextsAhead::Judged judged{census_.Broken() == (census_.Pending() > 0 ? 1u : 0u), census_.Pending()};
  ahead_->Add(read, firstText_.empty() ? std::vector{read} : std::move(firstText_), judged);
  // A moved-from vector need not be empty, and later pieces must go as they were read.
  firstText_.clear();
}

void PageEncoder::Release() {
  if (ahead_) ahead_->Release();
}

void PageEncoder::StopAhead() {
  if (ahead_) ahead_->Stop();
}

bool PageEncoder::IsUtf8Text() { return ahead_ && pairs_ ? ahead_->IsUtf8Text() : census_.IsUtf8Text(); }

template <typename Char>
void PageEncoder::CutsOf(const Char* data, std::size_t count) {
  std::size_t here = 0;  // where the cutter here takes over
  if (cutsAhead_ && taken_ + count > covered_) {
    ContextsAhead::Found found = ahead_->Until(taken_ + count, cuts_);
    covered_ = found.covered;
    if (found.rest) {
      // With 100 characters taken, 50 more given and the thread stopped at 130, `here` is 30: the
      // cutter handed over cuts the last 20 and whatever follows.
      here = static_cast<std::size_t>(covered_ - taken_);
      cutter_ = *found.rest;
      cutsAhead_ = false;
    }
  }
  if (!cutsAhead_) cutter_.Cut(data + here, count - here, cuts_);
}

template <typename Char, typename Convert>
void PageEncoder::Encode(const Char* data, std::size_t count, Convert&& convert) {
  const std::uint64_t start = taken_;
  CutsOf(data, count);
  taken_ += count;
  std::size_t from = 0;
  // From 100 on, 50 characters with cuts at 110 and 130 convert as 0 to 10, 10 to 30 and 30 to 50.
  // A cut at 150 waits for the next call, and `references_` carries over between calls.
  for (; nextCut_ < cuts_.size() && cuts_[nextCut_].at < taken_; ++nextCut_) {
    const auto at = static_cast<std::size_t>(cuts_[nextCut_].at - start);
    if (at > from) convert(from, at, references_);
    from = at;
    references_ = cuts_[nextCut_].references;
  }
  if (from < count) convert(from, count, references_);
  // The thread may hand out cuts beyond this call's end, so the list is emptied only once the last
  // is passed.
  if (nextCut_ == cuts_.size()) {
    cuts_.clear();
    nextCut_ = 0;
  }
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
  // ASCII converts alike in both contexts, but must still be counted and tokenized for the text
  // after it.
  Encode(ascii, count, [&](std::size_t from, std::size_t to, bool) {
    bytes.append(reinterpret_cast<const char*>(ascii + from), to - from);
  });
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
