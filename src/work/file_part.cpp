#include "file_part.h"

Text FilePartOf(TextView path) {
  if (!path.empty() && path.front() == u'"') path.remove_prefix(1);
  const std::size_t separator = path.find_last_of(u"\\/");
  if (separator != TextView::npos) path.remove_prefix(separator + 1);
  return Text(path.substr(0, path.find(u'"')));
}
