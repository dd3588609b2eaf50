#pragma once
// The two passes as the tests meet them: how to run each and what it says.

#include "passes.h"
#include "text.h"

class Toolkit;

struct Pass {
  const char* name;
  void (*run)(Toolkit&);
  Text boxTitle;
  Text unreadable;
  Text unwritable;
};

inline const Pass kManual{"Manual", RunManualPass, u"Error", u"can't open \r\n", u"can't write \r\n"};
inline const Pass kLibrary{"Library", RunLibraryPass, u"file error", u"cant read\r\n", u"cant write\r\n"};
inline const Pass kPasses[] = {kManual, kLibrary};
