#pragma once
// The text of one drop: the backends join the dropped paths with '\n', and the
// intake splits them apart again.

#include <vector>

#include "text.h"

// Whether a dropped path would split into more than one item of a drop text (a
// name may hold a line break on some systems); such a drop is refused.
bool HoldsLineBreak(TextView path);

// The items of a drop text: the stretches between its '\n's, empty ones included,
// so a text with n '\n's has n + 1 items.
std::vector<Text> SplitDropText(TextView dropText);
