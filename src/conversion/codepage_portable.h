#pragma once
// The ANSI code page where the platform has none: the one table every
// conversion to a single-byte code page looks its bytes up in.

#include "single_byte_transcoder.h"

// The table of the locale's code page; null when that is a double-byte one.
const UnitToByte* AnsiCodePageTable();
