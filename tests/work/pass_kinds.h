#pragma once
// The two passes as the tests meet them: how to run each and what it says.

#include <climits>
#include <cstdint>

#include "passes.h"
#include "text.h"

class Toolkit;

struct Pass {
  const char* name;
  void (Passes::*run)(Toolkit&);
  void (Passes::*runInPieces)(Toolkit&, std::int32_t pieceBytes, std::int32_t aheadBytes);
  Text boxTitle;
  Text unreadable;
  Text unwritable;
  bool Manual() const { return run == &Passes::RunManual; }
  void Run(Passes& passes, Toolkit& toolkit) const { (passes.*run)(toolkit); }
  // `aheadBytes`: as Passes::RunManualInPieces's; by default no page is long enough.
  void RunInPieces(Passes& passes, Toolkit& toolkit, std::int32_t pieceBytes,
                   std::int32_t aheadBytes = INT32_MAX) const {
    (passes.*runInPieces)(toolkit, pieceBytes, aheadBytes);
  }
};

inline const Pass kManual{"Manual", &Passes::RunManual, &Passes::RunManualInPieces,
                          u"Error", u"can't open \r\n", u"can't write \r\n"};
inline const Pass kLibrary{"Library",     &Passes::RunLibrary, &Passes::RunLibraryInPieces,
                           u"file error", u"cant read\r\n",    u"cant write\r\n"};
inline const Pass kPasses[] = {kManual, kLibrary};
