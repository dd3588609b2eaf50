#pragma once
// Where the characters above ASCII of a web page's text stand for the HTML
// parser, told as cuts in the text: from a cut to the next, every one of them
// stands in the cut's context. A stretch of ASCII converts the same in any
// context, and joins the stretches around it. The cuts are found as the text
// is converted, or, for a long page, on a thread of their own a piece ahead.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "html_context.h"
#include "utf8_census.h"

struct ContextCut {
  std::uint64_t at;  // where it stands in the text, counted in its characters (bytes, or units)
  bool references;   // whether the parser reads references from there on
  bool operator==(const ContextCut&) const = default;
};

// Follows a text through the tokenizer and cuts it.
class ContextCutter {
 public:
  // Takes the next `count` characters of the text; their cuts go to `cuts`.
  template <typename Char>
  void Cut(const Char* data, std::size_t count, std::vector<ContextCut>& cuts);

  // How many characters it has taken.
  std::uint64_t Taken() const { return taken_; }
  // The same cutter, as though it had taken `taken` characters: for a text
  // that goes on counted otherwise.
  ContextCutter CountedAs(std::uint64_t taken) const;

 private:
  HtmlContext context_;
  std::optional<bool> references_;  // of the last stretch that held a character above ASCII
  std::uint64_t taken_ = 0;
};

// Cuts a page's text on a thread of its own from its bytes, given a piece at
// a time as soon as they are read: the tokenizer takes about as long as the
// rest of the conversion of a page made mostly of tags, and goes on meanwhile.
//
// The library pass's text is the page's bytes. The manual pass's is the
// program's own decoder's units, which read as the bytes do where these are
// well-formed, without zero bytes (which the decoder drops) and without a
// character above U+FFFF whose low 16 bits, all the decoder keeps, are ASCII:
// there each sequence is one unit, of ASCII exactly where the sequence is,
// and the thread counts its cuts in units. Where a piece's bytes are not
// such, the thread stops where the sequences before them end, and the cutter
// it hands over goes on in the units.
class ContextsAhead {
 public:
  using Bytes = std::span<const std::uint8_t>;

  // `units`: the text is the decoder's units.
  explicit ContextsAhead(bool units);
  // Stops the thread and waits for it.
  ~ContextsAhead();
  ContextsAhead(const ContextsAhead&) = delete;
  ContextsAhead& operator=(const ContextsAhead&) = delete;

  // How a census of all the bytes so far (Utf8Census) judges them, in units,
  // where the conversion counts them: all the sequences judged are
  // well-formed and no zero byte, but for the last `pending` bytes, whose
  // sequence their end cut short.
  struct Judged {
    bool wellFormed = true;
    std::size_t pending = 0;
  };

  // The next piece of the page: its bytes as read (`read`), and the text they
  // make (`text`: the same bytes, or for the first piece some left out and
  // others put in); in units, with all the bytes so far `judged`. The thread
  // may look at both until Release() returns after the next Add(), or the
  // thread is stopped.
  void Add(Bytes read, std::vector<Bytes> text, Judged judged);
  // Waits until the thread looks at nothing of the pieces but the last added.
  void Release();
  // Stops the thread, which then looks at nothing more, and waits for it.
  void Stop();
  // In bytes, where the thread counts the bytes too, once every piece is
  // added: whether all their bytes read as UTF-8 text, as Utf8Census tells.
  bool IsUtf8Text();

  // Waits until every cut of the text before `end` is found, and moves all
  // those found so far into `cuts`: `covered` tells up to where none is
  // missing. When the thread stopped short of `end`, `rest` cuts the text
  // from there on.
  struct Found {
    std::uint64_t covered = 0;
    std::optional<ContextCutter> rest;
  };
  Found Until(std::uint64_t end, std::vector<ContextCut>& cuts);

 private:
  struct Piece {
    Bytes read;
    std::vector<Bytes> text;
    Judged judged;
  };
  // What following a piece found.
  struct Followed {
    std::vector<ContextCut> cuts;
    std::uint64_t covered = 0;
    std::optional<ContextCutter> rest;
  };
  void Run();
  Followed Follow(const Piece& piece);
  // Stops following, and hands over the cutter from where it settled.
  Followed HandOver();
  // Whether the bytes that `piece` has judged read as the decoder's units.
  bool ReadAsUnits(const Piece& piece);
  // Cuts `text`, its cuts counted in units where the text is.
  void CutText(Bytes text, std::vector<ContextCut>& cuts);

  const bool units_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> pieces_;  // added and not yet followed, the first one being followed
  bool stop_ = false;
  Followed found_;  // all the thread has found and not yet handed out

  // The thread's own.
  ContextCutter cutter_;
  bool following_ = true;  // false once it has handed over
  // Where all it found is known to stand, the text up to there counted in
  // bytes, and the bytes before it that continue sequences.
  ContextCutter settled_;
  std::uint64_t settledContinuations_ = 0;
  std::uint64_t continuations_ = 0;
  // In bytes, their census. In units: the last sequence of the bytes so far,
  // which their end cut short, and what was found from its start on, which its
  // end in the bytes to come tells whether to keep.
  Utf8Census census_;
  std::vector<std::uint8_t> pending_;
  std::vector<ContextCut> pendingCuts_;

  std::thread thread_;  // last: it starts once the rest is made
};
