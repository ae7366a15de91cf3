#include "metrics/temporary_file.h"

TemporaryFileOpen PlanTemporaryFileOpen(SafeTempPathLookup lookup) {
  TemporaryFileOpen open;
  open.DesiredAccess = kGenericRead | kGenericWrite;
  open.ShareMode = 0;
  open.CreationDisposition = kCreateAlways;
  switch (lookup) {
    case SafeTempPathLookup::kFound:
      open.Folder = TemporaryFolder::kGetTempPath2W;
      open.FlagsAndAttributes = kFileAttributeNormal;
      break;
    case SafeTempPathLookup::kMissing:
      // The public folder: open a link planted under the name itself rather than what it points to, so
      // that the truncation lands on nothing but the link, and complete at once when another program's
      // oplock would make the open wait; each iteration stays one call, the one CreateFileW would make.
      open.Folder = TemporaryFolder::kGetTempPathW;
      open.Call = TemporaryFileCall::kNtCreateFile;
      open.DesiredAccess = kGenericRead | kGenericWrite | kSynchronize | kFileReadAttributes;
      open.CreationDisposition = kFileOverwriteIf;
      open.FlagsAndAttributes = kFileAttributeNormal;
      open.CreateOptions = kFileNonDirectoryFile | kFileSynchronousIoNonalert | kFileOpenReparsePoint |
                           kFileCompleteIfOplocked;
      break;
    case SafeTempPathLookup::kFoundButFailed:
      // A system that has the safe folder but cannot name it is not sent to the public one.
      open.Folder = TemporaryFolder::kNone;
      break;
  }
  return open;
}

std::wstring NtPathOfFile(const std::wstring& folder, const std::wstring& name) {
  std::wstring path = folder;
  // The object namespace takes no doubled separator, which Win32 calls fold.
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  const auto startsWith = [&path](const wchar_t* prefix) { return path.rfind(prefix, 0) == 0; };
  const bool drive = path.size() >= 2 && path[1] == L':' &&
                     ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  if (startsWith(L"\\\\.\\") || path.empty()) return L"";
  if (startsWith(L"\\\\?\\") || startsWith(L"\\??\\")) return L"\\??\\" + path.substr(4) + L"\\" + name;
  if (startsWith(L"\\\\")) return L"\\??\\UNC\\" + path.substr(2) + L"\\" + name;
  if (drive && (path.size() == 2 || path[2] == L'\\')) return L"\\??\\" + path + L"\\" + name;
  return L"";
}
