#pragma once
// Owners for the windows, icons and COM references the window holds, so that
// each is given back exactly once, in the order the members are declared.

#include <windows.h>

#include <memory>
#include <type_traits>

struct WindowDestroyer {
  void operator()(HWND window) const { DestroyWindow(window); }
};
using WindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

struct IconDestroyer {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

// One counted reference to a COM object, released when the owner goes.
template <typename Interface>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { Release(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  Interface* Get() const { return object_; }
  // Takes over a reference the caller already holds (a fresh object, an out parameter).
  void Adopt(Interface* adopted) {
    Release();
    object_ = adopted;
  }

 private:
  void Release() {
    if (object_) object_->Release();
  }

  Interface* object_ = nullptr;
};
