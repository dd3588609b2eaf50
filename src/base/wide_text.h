#pragma once
// Text and the wide-character Win32 API share one representation: UTF-16 in
// 16-bit units. Windows builds only.

#include "text.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline const wchar_t* Wide(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline const wchar_t* Wide(const char16_t* units) { return reinterpret_cast<const wchar_t*>(units); }
inline wchar_t* Wide(char16_t* units) { return reinterpret_cast<wchar_t*>(units); }
inline Text FromWide(const wchar_t* text) { return Text(reinterpret_cast<const char16_t*>(text)); }
