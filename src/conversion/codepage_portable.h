#pragma once
// The ANSI code page where the platform has none: the one table every
// conversion to it looks its bytes up in.

#include "single_byte_transcoder.h"

// Windows-1252 standing for the ANSI code page.
const UnitToByte& AnsiCodePageTable();
