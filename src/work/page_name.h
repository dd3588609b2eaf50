#pragma once
// Which files are web pages: those whose extension contains "htm". The folder
// search lists only these, and only in these does a conversion change what the
// file says of its own encoding.

#include "text.h"

// The extension of an entry name or path, empty when it has none.
Text ExtensionOf(TextView name);

// Whether the extension of `name` contains "htm", in lower case: what a folder search lists.
bool IsPageName(TextView name);

// The same in any case: "PAGE.HTM" dropped on its own is converted as a page too.
bool IsPageNameInAnyCase(TextView name);
