#pragma once
// Paths between Text and the bytes a POSIX file system stores. File names are
// bytes, usually but not always UTF-8; a byte that is not part of valid UTF-8
// travels as the lone surrogate U+DC80-U+DCFF so that every name survives the
// round trip and opens the same file.

#include <string>
#include <string_view>

#include "text.h"

Text TextOfNativePath(std::string_view bytes);

// False when `path` stands for no byte string: a zero unit, a stray surrogate, or
// escaped bytes that would read back as something else.
bool NativePathOf(TextView path, std::string& bytes);
