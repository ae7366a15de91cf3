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
      // that the truncation lands on nothing but the link, and each iteration stays one call.
      open.Folder = TemporaryFolder::kGetTempPathW;
      open.FlagsAndAttributes = kFileAttributeNormal | kFileFlagOpenReparsePoint;
      break;
    case SafeTempPathLookup::kFoundButFailed:
      // A system that has the safe folder but cannot name it is not sent to the public one.
      open.Folder = TemporaryFolder::kNone;
      break;
  }
  return open;
}
