#pragma once
// The name the manual pass shows for a file in its title.

#include "text.h"

// The part of `path` after its last '\' or '/'. A '"' at the very start is
// skipped and a later one ends the part.
Text FilePartOf(TextView path);
