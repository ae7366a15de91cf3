/*
 * Gives each kind of Win32 resource a move-only owner that releases it when the owner goes.
 * UniqueResource holds one value and asks a traits type three things: what the empty value is,
 * whether a value needs releasing, and how to release it. Each traits struct names the failure
 * value its API hands back and the matching release call, and the aliases bind each one to
 * UniqueResource. WindowClassRegistration does the same for a registered window class,
 * unregistering it in its destructor.
 */
#pragma once

#include <utility>

#include "common/win32.h"

// A move-only owner of one Win32 resource, released by `Traits::Close` on every path.
template <typename Traits>
class UniqueResource {
 public:
  using Value = typename Traits::Value;

  UniqueResource() = default;
  // Takes the value as it is; an invalid one is held but never closed.
  explicit UniqueResource(Value value) : value_(value) {}
  ~UniqueResource() { reset(); }
  // The moved-from owner is left holding Traits::Invalid(), so its destructor closes nothing.
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    // The self-check keeps a self-move from closing the very resource it would then hold.
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;

  Value get() const { return value_; }
  explicit operator bool() const { return Traits::IsValid(value_); }
  // Hands the value back without closing it, so the caller owns it from then on.
  Value release() { return std::exchange(value_, Traits::Invalid()); }
  void reset(Value value = Traits::Invalid()) {
    // Swaps first and closes after, so this owner never holds a value that has already been
    // closed.
    const Value old = std::exchange(value_, value);
    if (Traits::IsValid(old)) Traits::Close(old);
  }

 private:
  Value value_ = Traits::Invalid();
};

// Kernel objects whose failure value is null (events, processes, threads, tokens).
struct KernelHandleTraits {
  using Value = HANDLE;
  static Value Invalid() { return nullptr; }
  // INVALID_HANDLE_VALUE counts as empty too, so a failed call that returns it never reaches
  // CloseHandle.
  static bool IsValid(Value value) { return value != nullptr && value != INVALID_HANDLE_VALUE; }
  static void Close(Value value) { ::CloseHandle(value); }
};

// Files and volumes, whose failure value is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
  using Value = HANDLE;
  static Value Invalid() { return INVALID_HANDLE_VALUE; }
  // Null counts as empty as well, so either failure value closes nothing.
  static bool IsValid(Value value) { return value != INVALID_HANDLE_VALUE && value != nullptr; }
  static void Close(Value value) { ::CloseHandle(value); }
};

struct RegistryKeyTraits {
  using Value = HKEY;
  static Value Invalid() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::RegCloseKey(value); }
};

struct ModuleTraits {
  using Value = HMODULE;
  static Value Invalid() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::FreeLibrary(value); }
};

struct WindowTraits {
  using Value = HWND;
  static Value Invalid() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::DestroyWindow(value); }
};

struct SocketTraits {
  using Value = SOCKET;
  static Value Invalid() { return INVALID_SOCKET; }
  static bool IsValid(Value value) { return value != INVALID_SOCKET; }
  static void Close(Value value) { ::closesocket(value); }
};

struct AddressInfoTraits {
  using Value = addrinfoW*;
  static Value Invalid() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::FreeAddrInfoW(value); }
};

struct VirtualBlockTraits {
  using Value = void*;
  static Value Invalid() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  // With MEM_RELEASE the size must be 0, and the whole region reserved at that base address is
  // freed.
  static void Close(Value value) { ::VirtualFree(value, 0, MEM_RELEASE); }
};

// Memory a system call allocated for its caller with LocalAlloc (ConvertSidToStringSidW's text).
struct LocalMemoryTraits {
  using Value = HLOCAL;
  static Value Invalid() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::LocalFree(value); }
};

struct FindHandleTraits {
  using Value = HANDLE;
  static Value Invalid() { return INVALID_HANDLE_VALUE; }
  // A find handle is released with FindClose rather than CloseHandle; INVALID_HANDLE_VALUE marks a
  // failed search.
  static bool IsValid(Value value) { return value != INVALID_HANDLE_VALUE; }
  static void Close(Value value) { ::FindClose(value); }
};

using UniqueHandle = UniqueResource<KernelHandleTraits>;
using UniqueFileHandle = UniqueResource<FileHandleTraits>;
using UniqueRegistryKey = UniqueResource<RegistryKeyTraits>;
using UniqueModule = UniqueResource<ModuleTraits>;
using UniqueWindow = UniqueResource<WindowTraits>;
using UniqueSocket = UniqueResource<SocketTraits>;
using UniqueAddressInfo = UniqueResource<AddressInfoTraits>;
using UniqueVirtualBlock = UniqueResource<VirtualBlockTraits>;
using UniqueLocalMemory = UniqueResource<LocalMemoryTraits>;
using UniqueFindHandle = UniqueResource<FindHandleTraits>;

// A registered window class, unregistered when the owner goes.
class WindowClassRegistration {
 public:
  WindowClassRegistration() = default;
  WindowClassRegistration(const wchar_t* className, HINSTANCE module)
      : className_(className), module_(module) {}
  ~WindowClassRegistration() {
    if (className_ != nullptr) ::UnregisterClassW(className_, module_);
  }
  // The source is left with a null name, so only the new owner unregisters the class.
  WindowClassRegistration(WindowClassRegistration&& other) noexcept
      : className_(std::exchange(other.className_, nullptr)), module_(other.module_) {}
  // Move assignment is deleted, so an owner keeps the class it was built with until it goes.
  WindowClassRegistration& operator=(WindowClassRegistration&&) = delete;
  WindowClassRegistration(const WindowClassRegistration&) = delete;
  WindowClassRegistration& operator=(const WindowClassRegistration&) = delete;

  explicit operator bool() const { return className_ != nullptr; }

 private:
  // Null marks an owner with nothing to unregister, whether it was built empty or has been moved
  // from.
  const wchar_t* className_ = nullptr;
  HINSTANCE module_ = nullptr;
};
