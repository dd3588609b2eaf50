#include "support/scratch.h"

Text JoinPath(TextView folder, TextView name) {
  Text path(folder);
  if (path.empty() || path.back() != kSeparator) path.push_back(kSeparator);
  return path.append(name);
}
