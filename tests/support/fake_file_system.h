#pragma once
// An in-memory file system behind the FileSystem interface, for what real files
// can't be made to do on cue. Names lead to files by number, as hard links do;
// each file keeps its content and what of it a flush made sure of, its times
// (the clock moves at every change), keepings and security. Folders are names
// of their own, the user's or another's; a file is made or moved only into a
// folder there is. Every call is logged in order; any call can be made to
// fail, and a test can change anything just before any call, as another
// program would meanwhile.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_access.h"
#include "text.h"

class FakeFileSystem final : public FileSystem {
 public:
  enum class Op {
    IdentifyPath,
    MoveOver,
    MoveToFreeName,
    RemoveTemporary,
    RemoveOwnLeftover,
    NameTaken,
    MakePrivateFolder,
    SomeNameHolds,
    HoldOwnFolder,
    ReleaseFolder,
    OpenForReading,
    CreateOrTruncate,
    CreateNew,
    CreatePrivate,
    NewFileNoMoreOpen,
    Describe,
    RealPath,
    ReadKeepings,
    CarryKeepings,
    Writers,
    Flush,
    FlushAll,
    Truncate,
    ReadBlock,
    Rewind,
    Write,
    Skip,
    Close,
  };

  // One call: what it was and the path it named (for an open file, the path it
  // was opened by; for a move, where from), and where to for a move.
  struct Call {
    Op op;
    Text path;
    Text to;
    bool operator==(const Call&) const = default;
  };

  // One file, whichever names lead to it.
  struct Node {
    std::string content;
    std::string flushed;  // what of it is sure to be on the disk: its content at its last flush
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::string keepings = "a page's";  // what carrying them gives a new file
    std::string security;               // compared, never given
    // Whether a new file made beside it would be no more open than it, as the
    // platform tells; by default, whether a new file gets its security.
    std::optional<bool> newFileNoMoreOpen;
    OtherWriters writers = OtherWriters::None;
    bool writable = true;  // the user may write it
  };

  // A new file of `content` at `path`, as on the disk already, and the folders
  // its path leads through where there are none yet.
  Node& Add(const Text& path, std::string content);
  // A folder at `path`, the user's own and nobody else's where `ours`; the
  // folders its path leads through where there are none yet.
  void AddFolder(const Text& path, bool ours = true);
  // Another program removes the folder at `path`, and whatever is in it.
  void RemoveFolder(const Text& path);
  bool HasFolder(const Text& path) const { return folders_.contains(path); }
  // Every folder, in order.
  std::vector<Text> Folders() const;
  // Another name for the file at `existing`.
  void Link(const Text& existing, const Text& link);
  // Another program writes `content` over the file at `path`, through its own handle.
  void WriteMeanwhile(const Text& path, std::string content);
  bool Has(const Text& path) const { return names_.contains(path); }
  // The file `path` leads to; a test's fault when it leads to none.
  Node& At(const Text& path);
  // Every name, in order.
  std::vector<Text> Names() const;
  // The calls so far, in order.
  const std::vector<Call>& Log() const { return log_; }

  // What a new file gets; one made private has the security below.
  std::string newFileKeepings = "a new file's";
  std::string newFileSecurity;
  static constexpr char kPrivate[] = "the user's alone";

  // The next `times` calls of `op` (those on `path`, where one is given) fail; kEvery: all of them.
  static constexpr int kEvery = -1;
  void Fail(Op op, int times = kEvery, const Text& path = {});
  // Runs just before every call, with the call.
  std::function<void(const Call&)> meanwhile;
  // Writing sessions (a file made or emptied) that go well, and then sessions
  // that find the disk full after `roomBytes` bytes; each count is used up as
  // the sessions come.
  int fullDiskAfterSessions = 0;
  int fullDiskSessions = 0;
  std::size_t roomBytes = 0;
  bool shortReads = false;  // reads stop one byte early
  // No more faults, and nothing meddles: the disk is sound again, files and all.
  void Heal();

  bool IdentifyPath(const Text& path, FileIdentity& identity) override;
  bool MoveOver(const Text& from, const Text& to) override;
  bool MoveToFreeName(const Text& from, const Text& to) override;
  bool RemoveTemporary(const Text& path) override;
  bool RemoveOwnLeftover(const Text& path) override;
  bool NameTaken(const Text& path) override;
  bool MakePrivateFolder(const Text& path) override;
  bool SomeNameHolds(const Text& folder, TextView part) override;

 private:
  // An open file: which, by which path, how far read, and how its writing goes.
  struct Open {
    std::uint64_t number;
    Text path;
    std::size_t position = 0;
    bool writing = false;  // it was made or emptied, and may be written
    std::size_t room = SIZE_MAX;
  };
  struct Failure {
    Op op;
    int times;
    Text path;
  };

  bool OpenForReading(const Text& path, bool, Handle& handle, Opening& opening) override;
  bool CreateOrTruncate(const Text& path, Handle& handle) override;
  bool CreateNew(const Text& path, Handle& handle) override;
  bool CreatePrivate(const Text& path, Handle& handle) override;
  bool Describe(Handle handle, FileFacts& facts) override;
  bool RealPath(Handle handle, Text& path) override;
  bool ReadKeepings(Handle handle, Keepings& keepings) override;
  bool CarryKeepings(Handle original, Handle made, Keepings& given) override;
  OtherWriters Writers(Handle handle) override;
  bool NewFileNoMoreOpen(Handle handle) override;
  bool Flush(Handle handle) override;
  bool FlushAll(std::span<const Handle> handles) override;
  // Its calls follow each other in the order the test sets.
  bool FlushesAside() const override { return false; }
  bool Truncate(Handle& handle, bool writing) override;
  std::int64_t ReadBlock(Handle handle, std::uint8_t* buffer, std::int64_t count) override;
  bool Rewind(Handle handle) override;
  bool Write(Handle handle, const std::uint8_t* bytes, std::size_t count) override;
  bool Skip(Handle handle, std::int64_t count) override;
  bool Close(Handle handle) override;
  bool HoldOwnFolder(const Text& path, Handle& handle, FileIdentity& identity, Text& reach) override;
  bool ReleaseFolder(Handle handle, const Text& path) override;

  // Logs the call and lets `meanwhile` act; false when the call is to fail.
  bool Goes(Op op, const Text& path, const Text& to = {});
  bool Goes(Op op, Handle handle) { return Goes(op, opened_.at(handle).path); }
  Node& NodeOf(Handle handle) { return nodes_.at(opened_.at(handle).number); }
  FileFacts FactsOf(std::uint64_t number) const;
  static std::string RecordOf(const Node& node) { return node.keepings + ", security " + node.security; }
  std::uint64_t NewNode();
  Handle OpenAs(std::uint64_t number, const Text& path);
  bool Create(Op op, const Text& path, const std::string& security, Handle& handle);
  void StartWriting(Open& open);
  // Writes at the open file's end what the room lets in; false when not all of it.
  bool Append(Handle handle, std::string_view bytes);
  void Changed(Node& node, bool content);
  // Drops the file of `number` once no name leads to it and nothing holds it open.
  void Forget(std::uint64_t number);
  // Whether the folder `path` is in is there (a path in no folder is in one).
  bool InAFolder(const Text& path) const;
  // Whether anything is in the folder `path`.
  bool HoldsAnything(const Text& path) const;

  std::map<Text, std::uint64_t> names_;
  std::map<std::uint64_t, Node> nodes_;
  std::map<Handle, Open> opened_;
  struct Folder {
    bool ours;  // the user's own, and nobody else's
    std::uint64_t number;
  };
  std::map<Text, Folder> folders_;
  std::uint64_t lastFolder_ = 0;
  std::map<Handle, Text> heldFolders_;
  Handle lastHandle_ = 0;
  std::int64_t clock_ = 0;
  std::vector<Failure> failures_;
  std::vector<Call> log_;
};
