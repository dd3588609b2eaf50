#include "page_contexts.h"

#include <algorithm>
#include <bit>
#include <new>

#include "ascii_run.h"
#include "utf8_decoder.h"
#include "x86_vectors.h"

namespace {

// How many of the `count` bytes at `data` continue a sequence (0x80-0xBF),
// from `at` on; and the first from `at` on before `end` that leads a sequence
// of four bytes (0xF0 or more), or `end`. Sixteen bytes at a time where the
// processor has SSE2, past those all ASCII at once: pages are mostly ASCII.
std::uint64_t ContinuationsFrom(const std::uint8_t* data, std::size_t at, std::size_t count) {
  std::uint64_t found = 0;
  for (; at < count; ++at) found += (data[at] & 0xC0) == 0x80 ? 1 : 0;
  return found;
}
std::size_t FourByteLeadFrom(const std::uint8_t* data, std::size_t at, std::size_t end) {
  while (at < end && data[at] < 0xF0) ++at;
  return std::min(at, end);
}

#ifdef QUIMBLY_X86
__attribute__((target("sse2"))) std::uint64_t ContinuationsSse2(const std::uint8_t* data, std::size_t count) {
  std::uint64_t found = 0;
  std::size_t at = 0;
  for (; at + 16 <= count; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    if (_mm_movemask_epi8(bytes) == 0) continue;
    // As signed bytes, 0x80-0xBF are those below -64.
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64))));
    found += static_cast<std::uint64_t>(std::popcount(marks));
  }
  return found + ContinuationsFrom(data, at, count);
}

__attribute__((target("sse2"))) std::size_t FourByteLeadSse2(const std::uint8_t* data, std::size_t at,
                                                             std::size_t end) {
  for (; at + 16 <= end; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i leads = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(static_cast<char>(0xF0))), bytes);
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(leads));
    if (marks != 0) return at + static_cast<std::size_t>(std::countr_zero(marks));
  }
  return FourByteLeadFrom(data, at, end);
}

bool HasSse2() {
  static const bool has = __builtin_cpu_supports("sse2");
  return has;
}
#endif

std::uint64_t Continuations(const std::uint8_t* data, std::size_t count) {
#ifdef QUIMBLY_X86
  if (HasSse2()) return ContinuationsSse2(data, count);
#endif
  return ContinuationsFrom(data, 0, count);
}

std::size_t FourByteLead(const std::uint8_t* data, std::size_t at, std::size_t end) {
#ifdef QUIMBLY_X86
  if (HasSse2()) return FourByteLeadSse2(data, at, end);
#endif
  return FourByteLeadFrom(data, at, end);
}

// Whether the four-byte sequence at `data`, well-formed, is a unit above ASCII to the decoder.
bool FourBytesReadAsTheirUnit(const std::uint8_t* data) {
  std::uint32_t unit = 0;
  DecodeStep(data, 0, 4, [&unit](std::uint32_t decoded) { unit = decoded; });
  return unit >= 0x80;
}

}  // namespace

template <typename Char>
void ContextCutter::Cut(const Char* data, std::size_t count, std::vector<ContextCut>& cuts) {
  for (std::size_t at = 0; at < count;) {
    const std::size_t taken = context_.Take(data + at, count - at);
    const bool here = context_.ReadsReferences();
    if (references_ != here && !AllAscii(data + at, taken)) {
      cuts.push_back({taken_ + at, here});
      references_ = here;
    }
    at += taken;
  }
  taken_ += count;
}

template void ContextCutter::Cut(const std::uint8_t* data, std::size_t count, std::vector<ContextCut>& cuts);
template void ContextCutter::Cut(const char16_t* data, std::size_t count, std::vector<ContextCut>& cuts);

ContextCutter ContextCutter::CountedAs(std::uint64_t taken) const {
  ContextCutter cutter = *this;
  cutter.taken_ = taken;
  return cutter;
}

ContextsAhead::ContextsAhead(bool units) : units_(units), thread_([this] { Run(); }) {}

ContextsAhead::~ContextsAhead() { Stop(); }

void ContextsAhead::Add(Bytes read, std::vector<Bytes> text, Judged judged) {
  {
    const std::lock_guard lock(mutex_);
    pieces_.push_back({read, std::move(text), judged});
  }
  changed_.notify_all();
}

void ContextsAhead::Release() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stop_ || pieces_.size() <= 1; });
}

void ContextsAhead::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

ContextsAhead::Found ContextsAhead::Until(std::uint64_t end, std::vector<ContextCut>& cuts) {
  std::unique_lock lock(mutex_);
  // A thread with nothing left to follow has found all it will.
  changed_.wait(lock, [&] { return found_.covered >= end || found_.rest || pieces_.empty() || stop_; });
  if (found_.covered < end && !found_.rest && pieces_.empty() && following_) {
    // Nothing more is to come: the text goes on from where the thread, idle, settled.
    Followed rest = HandOver();
    found_.covered = rest.covered;
    found_.rest = std::move(rest.rest);
  }
  cuts.insert(cuts.end(), found_.cuts.begin(), found_.cuts.end());
  found_.cuts.clear();
  Found found{found_.covered, {}};
  // The cutter goes on only where the text is wanted past where the thread stopped.
  if (found_.rest && found_.covered < end) found.rest.swap(found_.rest);
  return found;
}

bool ContextsAhead::IsUtf8Text() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stop_ || pieces_.empty(); });
  return census_.IsUtf8Text();
}

void ContextsAhead::Run() {
  for (;;) {
    Piece piece;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !pieces_.empty(); });
      if (stop_) return;
      piece = pieces_.front();
    }
    Followed followed;
    const ContextCutter settled = settled_;
    const std::uint64_t settledContinuations = settledContinuations_;
    try {
      followed = Follow(piece);
    } catch (const std::bad_alloc&) {
      // No room for the cuts: the conversion goes on from where this piece began.
      settled_ = settled;
      settledContinuations_ = settledContinuations;
      followed = HandOver();
    }
    {
      const std::lock_guard lock(mutex_);
      found_.cuts.insert(found_.cuts.end(), followed.cuts.begin(), followed.cuts.end());
      found_.covered = std::max(found_.covered, followed.covered);
      if (followed.rest) found_.rest = std::move(followed.rest);
      pieces_.pop_front();
    }
    changed_.notify_all();
  }
}

ContextsAhead::Followed ContextsAhead::Follow(const Piece& piece) {
  if (!units_) census_.Add(piece.read.data(), piece.read.size());
  if (!following_) return {};
  if (units_ && !ReadAsUnits(piece)) return HandOver();
  // In units, a sequence the end cuts short ends the text, and is settled by the bytes to come.
  const std::size_t pending = units_ ? piece.judged.pending : 0;
  if (pending > piece.read.size()) {  // it began before this piece, and goes on after it
    for (const Bytes text : piece.text) CutText(text, pendingCuts_);
    pending_.insert(pending_.end(), piece.read.begin(), piece.read.end());
    return {};
  }
  Followed followed;
  followed.cuts.swap(pendingCuts_);
  for (std::size_t k = 0; k < piece.text.size(); ++k) {
    const Bytes text = piece.text[k];
    CutText(k + 1 < piece.text.size() ? text : text.first(text.size() - pending), followed.cuts);
  }
  settled_ = cutter_;
  settledContinuations_ = continuations_;
  followed.covered = settled_.Taken() - settledContinuations_;
  const Bytes rest = piece.text.back().last(pending);
  CutText(rest, pendingCuts_);
  pending_.assign(rest.begin(), rest.end());
  return followed;
}

ContextsAhead::Followed ContextsAhead::HandOver() {
  following_ = false;
  Followed followed;
  followed.covered = settled_.Taken() - settledContinuations_;
  followed.rest = settled_.CountedAs(followed.covered);
  return followed;
}

bool ContextsAhead::ReadAsUnits(const Piece& piece) {
  if (!piece.judged.wellFormed) return false;
  const Bytes read = piece.read;
  const std::size_t pending = piece.judged.pending;
  if (pending > read.size()) return true;  // nothing more judged
  // The last bytes' pending sequence, now judged, and those of this piece.
  if (!pending_.empty() && pending_[0] >= 0xF0) {
    std::uint8_t sequence[4];
    std::copy(pending_.begin(), pending_.end(), sequence);
    std::copy_n(read.begin(), 4 - pending_.size(), sequence + pending_.size());
    if (!FourBytesReadAsTheirUnit(sequence)) return false;
  }
  const std::size_t end = read.size() - pending;
  for (std::size_t at = FourByteLead(read.data(), 0, end); at < end; at = FourByteLead(read.data(), at + 4, end)) {
    if (!FourBytesReadAsTheirUnit(read.data() + at)) return false;
  }
  return true;
}

void ContextsAhead::CutText(Bytes text, std::vector<ContextCut>& cuts) {
  const std::size_t first = cuts.size();
  const std::uint64_t start = cutter_.Taken();
  cutter_.Cut(text.data(), text.size(), cuts);
  if (!units_) return;
  // Each cut counted in units: its place less the bytes before it that continue sequences.
  std::uint64_t counted = start;
  for (std::size_t k = first; k < cuts.size(); ++k) {
    continuations_ += Continuations(text.data() + (counted - start), cuts[k].at - counted);
    counted = cuts[k].at;
    cuts[k].at -= continuations_;
  }
  continuations_ += Continuations(text.data() + (counted - start), text.size() - (counted - start));
}
