#pragma once

#include "common/win32.h"

// While it lives, every call that this program's own code makes to `function` of `library` goes to
// `replacement` instead: the program's import address table entry is swapped, and put back when the
// value goes. A test sees through it what the code under test asks of Windows (the arguments of each
// call) without the code knowing; the replacement notes the call and usually passes it on to
// `Original()`. Only calls through this program's imports are seen, not calls from inside a system
// library.
class ImportHook {
 public:
  ImportHook(const char* library, const char* function, const void* replacement);
  template <typename Function>
  ImportHook(const char* library, const char* function, Function* replacement)
      : ImportHook(library, function, reinterpret_cast<const void*>(replacement)) {}
  ~ImportHook();
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  bool Hooked() const { return slot_ != nullptr; }
  // The function the entry held before, of the type the replacement has.
  template <typename Function>
  Function Original() const {
    return reinterpret_cast<Function>(original_);
  }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};
