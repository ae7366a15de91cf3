#pragma once

#include <type_traits>

#include "common/win32.h"

// A function of a system library already loaded in the process, looked up by name, as the function
// pointer type `Function`; nullptr where the library or the function is missing (an older Windows, or
// one only Wine has). A caller that asks more than once keeps the answer in a function-local static.
template <typename Function>
Function SystemFunction(const wchar_t* library, const char* name) {
  static_assert(std::is_pointer_v<Function> && std::is_function_v<std::remove_pointer_t<Function>>,
                "a pointer to a function");
  // Without its module GetProcAddress would search this program's own exports instead.
  const HMODULE module = ::GetModuleHandleW(library);
  if (module == nullptr) return nullptr;
  const FARPROC address = ::GetProcAddress(module, name);
  return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}
