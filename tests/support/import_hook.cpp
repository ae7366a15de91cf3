/*
 * Swaps one entry of this executable's import address table for the life of an ImportHook. The
 * constructor walks the import descriptors to the named library and function, keeps the address
 * the loader wrote there, and writes the replacement. The destructor writes the kept address back.
 * WriteEntry lifts the page protection around each write.
 */
#include "import_hook.h"

#include <cstring>

namespace {

void WriteEntry(void** slot, void* value) {
  DWORD protection = 0;
  // If the protection cannot be lifted, the entry is left as it was.
  if (!::VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection)) return;
  *slot = value;
  ::VirtualProtect(slot, sizeof(*slot), protection, &protection);
}

}  // namespace

ImportHook::ImportHook(const char* library, const char* function, const void* replacement) {
  // GetModuleHandleW(nullptr) gives the executable's own base, so imports of loaded libraries are
  // never patched.
  auto* const base = reinterpret_cast<unsigned char*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // With no import directory, slot_ stays null and Hooked() reports false.
  if (imports.VirtualAddress == 0) return;
  for (const auto* descriptor =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    // The descriptor list ends with an entry whose Name is 0. The library name is compared without
    // regard to case.
    if (::lstrcmpiA(reinterpret_cast<const char*>(base + descriptor->Name), library) != 0) continue;
    // The names are in the lookup table; the addresses the loader wrote are in the address table beside it.
    if (descriptor->OriginalFirstThunk == 0) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
    auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
      // Imports by ordinal carry no name to compare, so they are passed over.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) != 0) continue;
      slot_ = reinterpret_cast<void**>(&addresses->u1.Function);
      // The old address is saved before the write, so the destructor can restore it. Only the
      // first matching entry is hooked.
      original_ = *slot_;
      WriteEntry(slot_, const_cast<void*>(replacement));
      return;
    }
  }
}

ImportHook::~ImportHook() {
  // Nothing is written when no entry was found.
  if (slot_ != nullptr) WriteEntry(slot_, original_);
}
