#pragma once
// The one rule for symbolic links that lead somewhere from a path or a folder
// the program was given, on every platform: what a link leads to is for its
// maker to choose only among the maker's own files. Owners are whatever the
// platform tells users apart by, only ever compared.

// A link of `link`'s owner, leading to a file of `target`'s (null where it leads
// nowhere), may be followed by `runner`: it is the runner's own, or its maker
// owns what it leads to (as Linux follows links in shared sticky folders).
template <typename Owner>
bool MayFollowLink(const Owner& link, const Owner* target, const Owner& runner) {
  return link == runner || (target != nullptr && *target == link);
}
