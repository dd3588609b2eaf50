#include "support/scratch.h"

#include <utility>

Text JoinPath(TextView folder, TextView name) {
  Text path(folder);
  if (path.empty() || path.back() != kSeparator) path.push_back(kSeparator);
  return path.append(name);
}

ScratchDir::ScratchDir(Text path) : path_(std::move(path)) {
  if (!MakeDirectory(path_)) path_.clear();
}

Text MakeFolderLongerThan(const Text& base, std::size_t length) {
  Text folder = base;
  while (folder.size() <= length) {
    folder = JoinPath(folder, u"a folder name of forty characters, or so");
    if (!MakeDirectory(folder)) return Text();
  }
  return folder;
}
