#pragma once
// Resource numbers shared by quimbly.rc and the code that loads them.

#define IDI_QUIMBLY 1
