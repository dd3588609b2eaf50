#pragma once
// Owners for the Win32 file handles the program holds, so that each is given
// back exactly once, in the order the members are declared.

#include <windows.h>

#include <utility>

// One handle that `Close` gives back: a kernel object (CloseHandle) or a
// folder search (FindClose). Calls that fail hand out INVALID_HANDLE_VALUE or
// null; the owner holds nothing after either.
template <BOOL(WINAPI* Close)(HANDLE)>
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() { Reset(); }
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  explicit operator bool() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  // For a call that hands a new handle out through a pointer.
  HANDLE* Receive() {
    Reset();
    return &handle_;
  }
  // Hands the handle over to the caller, who gives it back; the owner holds nothing after.
  HANDLE Release() { return std::exchange(handle_, nullptr); }
  // Gives the handle back now; false when that failed.
  bool Reset() {
    const bool given = !*this || Close(handle_);
    handle_ = nullptr;
    return given;
  }

 private:
  HANDLE handle_ = nullptr;
};
using KernelHandle = OwnedHandle<CloseHandle>;
using SearchHandle = OwnedHandle<FindClose>;
