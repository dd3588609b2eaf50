#pragma once
// One open directory enumeration, the same on every platform. The folder search
// keeps one of these per depth; it closes itself however the search leaves.

#include <memory>
#include <optional>

#include "file_access.h"
#include "text.h"

// The separator the search puts between a folder and its entries.
extern const char16_t kFolderSeparator;

struct DirectoryEntry {
  Text name;
  bool isDirectory = false;  // following the entry leads to a folder
  // A symbolic link that someone other than the user running the program made
  // to what is not theirs either: it could lead a search of their folder to the
  // user's own files, so it is not followed.
  bool plantedLink = false;
};

class DirectoryEnumeration {
 public:
  DirectoryEnumeration();
  DirectoryEnumeration(const DirectoryEnumeration&) = delete;
  DirectoryEnumeration& operator=(const DirectoryEnumeration&) = delete;
  ~DirectoryEnumeration();

  // Starts listing every entry of `folder`, which ends with kFolderSeparator.
  // False when the folder can't be listed.
  bool Open(const Text& folder);
  // The next entry in the file system's order; false when there are no more.
  bool Next(DirectoryEntry& entry);
  // The open folder's identity, read when it was opened; empty when the file
  // system wouldn't tell.
  const std::optional<FileIdentity>& Identity() const { return identity_; }

 private:
  struct State;  // the platform's handle and whatever it needs
  std::unique_ptr<State> state_;
  std::optional<FileIdentity> identity_;
};
