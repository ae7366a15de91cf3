#include "agents/agent_identity.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t kSampled = 134415762822500000;
constexpr std::uint32_t kAccessDenied = 5;

TEST(DecideIdentity, FromWhatTheCallsReturned) {
  struct Case {
    const char* name;
    std::uint64_t sampledStart;
    IdentityReading now;
    AgentFate fate;
  };
  const Case cases[] = {
      {"same start, no exit", kSampled, {true, 0, true, kSampled, 0}, AgentFate::kRunning},
      {"same start, exited while a handle keeps it",
       kSampled,
       {true, 0, true, kSampled, kSampled + 60000000},
       AgentFate::kEnded},
      {"no process holds the id", kSampled, {false, kErrorNoSuchProcess, false, 0, 0}, AgentFate::kEnded},
      {"a later process holds the id", kSampled, {true, 0, true, kSampled + 1, 0}, AgentFate::kIdReused},
      {"a later process, itself ended",
       kSampled,
       {true, 0, true, kSampled + 1, kSampled + 2},
       AgentFate::kIdReused},
      {"held by a process we may not open",
       kSampled,
       {false, kAccessDenied, false, 0, 0},
       AgentFate::kUnverifiable},
      {"opened but its times unreadable", kSampled, {true, 0, false, 0, 0}, AgentFate::kUnverifiable},
      {"its start never sampled", 0, {true, 0, true, kSampled, 0}, AgentFate::kUnverifiable},
  };
  for (const Case& c : cases) EXPECT_EQ(DecideIdentity(c.sampledStart, c.now), c.fate) << c.name;
  EXPECT_STREQ(FateName(AgentFate::kIdReused), "id-reused");
  EXPECT_STREQ(FateName(AgentFate::kUnverifiable), "unverifiable");
}

TEST(AccountKindOfSid, WellKnownAccountsAndPeople) {
  struct Case {
    const wchar_t* sid;
    AccountKind kind;
  };
  const Case cases[] = {
      {L"S-1-5-18", AccountKind::kSystem},
      {L"S-1-5-19", AccountKind::kLocalService},
      {L"S-1-5-20", AccountKind::kNetworkService},
      {L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", AccountKind::kService},
      {L"S-1-5-90-0-1", AccountKind::kService},                   // Window Manager\DWM-1
      {L"S-1-5-96-0-0", AccountKind::kService},                   // Font Driver Host\UMFD-0
      {L"S-1-5-82-3006700770-424185619", AccountKind::kService},  // an application pool
      {L"S-1-5-21-1004336348-1177238915-682003330-1000", AccountKind::kUser},
      {L"S-1-5-21-1004336348-1177238915-682003330-500", AccountKind::kUser},
      {L"S-1-12-1-1234-5678-91011-1213", AccountKind::kUser},
      {L"S-1-5-180", AccountKind::kUnknown},  // not S-1-5-18 followed by anything
      {L"S-1-5-21", AccountKind::kUnknown},
      {L"", AccountKind::kUnknown},
      {L"S-1-1-0", AccountKind::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(AccountKindOfSid(c.sid), c.kind) << c.sid[0];
  EXPECT_STREQ(AccountKindName(AccountKind::kLocalService), "local-service");
  EXPECT_STREQ(AccountKindName(AccountKind::kUser), "user");
}

TEST(WithoutProfileFolder, WritesTheUsersFolderAsUserProfile) {
  struct Case {
    std::wstring path;
    std::wstring root;
    std::wstring written;
  };
  const Case cases[] = {
      {L"C:\\Users\\alice\\AppData\\Local\\chat\\chat.exe", L"C:\\Users",
       L"%USERPROFILE%\\AppData\\Local\\chat\\chat.exe"},
      {L"c:\\users\\ALICE\\x.exe", L"C:\\Users", L"%USERPROFILE%\\x.exe"},            // Windows ignores case
      {L"D:\\Profiles\\bob\\app.exe", L"D:\\Profiles\\", L"%USERPROFILE%\\app.exe"},  // the system's root
      {L"C:\\Users\\bob\\app.exe", L"D:\\Profiles", L"C:\\Users\\bob\\app.exe"},
      {L"C:\\Users\\Public\\tool.exe", L"C:\\Users", L"C:\\Users\\Public\\tool.exe"},  // names no one
      {L"C:\\UsersX\\bob\\app.exe", L"C:\\Users", L"C:\\UsersX\\bob\\app.exe"},
      {L"C:\\Users", L"C:\\Users", L"C:\\Users"},
      {L"C:\\Users\\carol", L"C:\\Users", L"%USERPROFILE%"},
      {L"C:\\Users\\\\x.exe", L"C:\\Users", L"C:\\Users\\\\x.exe"},
      {L"C:\\Windows\\system32\\svchost.exe", L"C:\\Users", L"C:\\Windows\\system32\\svchost.exe"},
      {L"C:\\Users\\dave\\app.exe", L"", L"C:\\Users\\dave\\app.exe"},
      {L"", L"C:\\Users", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutProfileFolder(c.path, c.root), c.written) << c.path.size();
}

// Every person's profile folder, wherever the system lists it, and a UNC path's server and share.
TEST(WithoutPersonalFolders, WritesProfilesAsUserProfileAndSharesWithoutTheirNames) {
  PersonalFolders folders;
  folders.ProfilesRoot = L"C:\\Users";
  folders.Profiles = {L"C:\\Users\\alice",
                      L"D:\\Profiles\\bob",
                      L"E:\\Home\\dave\\",
                      L"F:\\P",
                      L"F:\\P\\carol",
                      L"\\\\fs1\\profiles$\\erin.V6",
                      L"G:\\Profil\u00E9s\\\u00C9lodie"};
  struct Case {
    std::wstring path;
    std::wstring written;
  };
  const Case cases[] = {
      {L"C:\\Users\\alice\\AppData\\chat.exe", L"%USERPROFILE%\\AppData\\chat.exe"},
      {L"C:\\Users\\zoe\\x.exe", L"%USERPROFILE%\\x.exe"},  // in the root, listed or not
      {L"C:\\Users\\Public\\tool.exe", L"C:\\Users\\Public\\tool.exe"},
      {L"D:\\Profiles\\bob\\app.exe", L"%USERPROFILE%\\app.exe"},
      {L"d:\\PROFILES\\Bob\\app.exe", L"%USERPROFILE%\\app.exe"},
      // Beyond ASCII too, as Windows compares names: é and É are one letter.
      {L"g:\\PROFIL\u00C9S\\\u00E9LODIE\\app.exe", L"%USERPROFILE%\\app.exe"},
      {L"G:\\Profiles\\Elodie\\app.exe", L"G:\\Profiles\\Elodie\\app.exe"},
      {L"D:\\Profiles\\bob", L"%USERPROFILE%"},
      {L"D:\\Profiles\\bobby\\app.exe", L"D:\\Profiles\\bobby\\app.exe"},
      {L"E:\\Home\\dave\\bin\\x.exe", L"%USERPROFILE%\\bin\\x.exe"},
      {L"F:\\P\\carol\\x.exe", L"%USERPROFILE%\\x.exe"},  // the longest listed folder
      {L"F:\\P\\x.exe", L"%USERPROFILE%\\x.exe"},
      {L"\\\\fs1\\profiles$\\erin.V6\\AppData\\x.exe", L"%USERPROFILE%\\AppData\\x.exe"},
      {L"\\\\?\\UNC\\FS1\\profiles$\\erin.v6\\x.exe", L"%USERPROFILE%\\x.exe"},
      {L"\\\\fileserver\\apps\\office\\x.exe", L"\\\\<server>\\<share>\\office\\x.exe"},
      {L"\\\\?\\UNC\\testserver\\testshare\\probe.exe", L"\\\\<server>\\<share>\\probe.exe"},
      {L"\\\\.\\UNC\\s\\sh\\x.exe", L"\\\\<server>\\<share>\\x.exe"},
      {L"\\\\host@SSL\\DavWWWRoot\\tools\\x.exe", L"\\\\<server>\\<share>\\tools\\x.exe"},
      {L"\\\\server\\share", L"\\\\<server>\\<share>"},
      // A mapped drive's connection before the server is no server.
      {L"\\\\;Z:000000000001a2b3\\fileserver\\tools\\x.exe", L"\\\\<server>\\<share>\\x.exe"},
      {L"\\\\;LanmanRedirector\\;Z:0001\\fileserver\\tools\\x.exe", L"\\\\<server>\\<share>\\x.exe"},
      {L"\\\\server", L"\\\\<server>"},
      // A folder below a share is kept: nothing machine-wide says it is a person's (a home share).
      {L"\\\\server\\home$\\frank\\tool.exe", L"\\\\<server>\\<share>\\frank\\tool.exe"},
      {L"\\\\?\\C:\\Users\\alice\\x.exe", L"%USERPROFILE%\\x.exe"},  // a drive's path in its long form
      {L"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive0"},
      {L"C:\\Windows\\system32\\svchost.exe", L"C:\\Windows\\system32\\svchost.exe"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutPersonalFolders(c.path, folders), c.written) << c.path.size();
}

// The long forms of a path (the Win32 namespace "\\?\" or "\\.\", the object manager's "\??\") name
// the same profiles, servers and shares as the plain ones, and a volume's GUID is this machine's own.
TEST(WithoutPersonalFolders, WritesLongFormsAsThePlainOnes) {
  PersonalFolders folders;
  folders.ProfilesRoot = L"C:\\Users";
  folders.Profiles = {L"D:\\Profiles\\bob"};
  struct Case {
    std::wstring path;
    std::wstring written;
  };
  const Case cases[] = {
      {L"\\\\?\\C:\\Users\\alice\\AppData\\x.exe", L"%USERPROFILE%\\AppData\\x.exe"},
      {L"\\\\?\\c:\\users\\ALICE\\x.exe", L"%USERPROFILE%\\x.exe"},
      {L"\\\\.\\C:\\Users\\alice\\x.exe", L"%USERPROFILE%\\x.exe"},
      {L"\\??\\C:\\Users\\alice\\x.exe", L"%USERPROFILE%\\x.exe"},
      {L"\\??\\D:\\Profiles\\bob\\x.exe", L"%USERPROFILE%\\x.exe"},
      {L"\\\\?\\C:\\Users\\alice", L"%USERPROFILE%"},
      // Not a person's: kept as written.
      {L"\\\\?\\C:\\Users\\Public\\x.exe", L"\\\\?\\C:\\Users\\Public\\x.exe"},
      {L"\\\\?\\C:\\Windows\\x.exe", L"\\\\?\\C:\\Windows\\x.exe"},
      {L"\\\\?\\C:", L"\\\\?\\C:"},
      {L"\\\\?\\Users\\alice\\x.exe", L"\\\\?\\Users\\alice\\x.exe"},  // no drive
      // A volume's GUID.
      {L"\\\\?\\Volume{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}\\Users\\x.exe",
       L"\\\\?\\Volume{<volume>}\\Users\\x.exe"},
      {L"\\\\?\\volume{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}\\x.exe", L"\\\\?\\Volume{<volume>}\\x.exe"},
      {L"\\??\\Volume{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}\\x.exe", L"\\??\\Volume{<volume>}\\x.exe"},
      {L"\\\\.\\Volume{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}", L"\\\\.\\Volume{<volume>}"},
      // Servers and shares, in each namespace.
      {L"\\\\?\\UNC\\fileserver\\apps\\x.exe", L"\\\\<server>\\<share>\\x.exe"},
      {L"\\\\?\\unc\\fileserver\\apps\\x.exe", L"\\\\<server>\\<share>\\x.exe"},
      {L"\\??\\UNC\\fileserver\\apps\\x.exe", L"\\\\<server>\\<share>\\x.exe"},
      {L"\\??\\UNC\\fileserver", L"\\\\<server>"},
      // Other objects name no person: kept.
      {L"\\??\\PhysicalDrive0", L"\\??\\PhysicalDrive0"},
      {L"\\Device\\HarddiskVolume3\\Windows\\x.exe", L"\\Device\\HarddiskVolume3\\Windows\\x.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutPersonalFolders(c.path, folders), c.written) << c.path.size();
}

// Paths that would name a person, an account or a machine by another way than the plain one: a security
// identifier, a short (8.3) name, a profiles' root kept aside by a reinstallation or of the previous
// installation, a volume's device path.
TEST(WithoutPersonalFolders, HostilePathsNameNoOne) {
  PersonalFolders usual;
  usual.ProfilesRoot = L"C:\\Users";
  usual.Profiles = {L"D:\\Profiles\\bob", L"\\\\fs1\\profiles$\\erin"};
  PersonalFolders longNames;
  longNames.ProfilesRoot = L"C:\\Documents and Settings";
  longNames.Profiles = {L"D:\\Home Folders\\alice.smith"};
  struct Case {
    const PersonalFolders* folders;
    std::wstring path;
    std::wstring written;
  };
  const Case cases[] = {
      // Security identifiers: an account and its domain or machine.
      {&usual, L"C:\\$Recycle.Bin\\S-1-5-21-1004336348-1177238915-682003330-1001\\tool.exe",
       L"C:\\$Recycle.Bin\\<sid>\\tool.exe"},
      {&usual, L"c:\\$recycle.bin\\s-1-5-21-1-2-3-500\\x.exe", L"c:\\$recycle.bin\\<sid>\\x.exe"},
      {&usual, L"C:\\ProgramData\\S-1-12-1-1-2-3-4\\x.exe", L"C:\\ProgramData\\<sid>\\x.exe"},
      {&usual, L"C:\\x\\S-1-5-21-1-2-3-1001_Classes\\y.exe", L"C:\\x\\<sid>_Classes\\y.exe"},
      {&usual, L"C:\\x\\old.S-1-5-18\\y.exe", L"C:\\x\\old.<sid>\\y.exe"},
      {&usual, L"\\\\server\\share\\S-1-5-21-1-2-3-500\\x.exe", L"\\\\<server>\\<share>\\<sid>\\x.exe"},
      {&usual, L"C:\\Users\\alice\\S-1-5-21-1-2-3-1001\\x.exe", L"%USERPROFILE%\\<sid>\\x.exe"},
      {&usual, L"C:\\x\\AS-1-5-21-1-2\\y.exe", L"C:\\x\\AS-1-5-21-1-2\\y.exe"},  // no identifier's start
      {&usual, L"C:\\x\\S-1-5\\S-1-\\S-1-x-2\\y.exe", L"C:\\x\\S-1-5\\S-1-\\S-1-x-2\\y.exe"},
      // Profiles' roots kept aside and of the previous installation.
      {&usual, L"C:\\Users.old\\carol\\AppData\\x.exe", L"%USERPROFILE%\\AppData\\x.exe"},
      {&usual, L"C:\\Users.old\\Public\\x.exe", L"C:\\Users.old\\Public\\x.exe"},
      {&usual, L"C:\\Windows.old\\Users\\alice\\x.exe", L"%USERPROFILE%\\x.exe"},
      {&usual, L"\\\\?\\c:\\WINDOWS.OLD\\users\\alice\\x.exe", L"%USERPROFILE%\\x.exe"},
      {&usual, L"C:\\Windows.old\\Windows\\x.exe", L"C:\\Windows.old\\Windows\\x.exe"},
      {&usual, L"C:\\Windows.older\\Users\\alice\\x.exe", L"C:\\Windows.older\\Users\\alice\\x.exe"},
      // Short names.
      {&usual, L"C:\\Users\\ALICE~1\\x.exe", L"%USERPROFILE%\\x.exe"},
      {&longNames, L"C:\\DOCUME~1\\bob\\x.exe", L"%USERPROFILE%\\x.exe"},
      {&longNames, L"c:\\docume~1\\BOB~1\\x.exe", L"%USERPROFILE%\\x.exe"},
      {&longNames, L"C:\\DOCUME~1\\Public\\x.exe", L"C:\\DOCUME~1\\Public\\x.exe"},
      {&longNames, L"C:\\PROGRA~1\\bob\\x.exe", L"C:\\PROGRA~1\\bob\\x.exe"},
      {&longNames, L"D:\\HOMEFO~1\\ALICE~1.SMI\\x.exe", L"%USERPROFILE%\\x.exe"},
      {&longNames, L"D:\\Home Folders\\ALICE~2\\x.exe", L"%USERPROFILE%\\x.exe"},
      {&longNames, L"D:\\HO12AB~1\\AL3F2C~1.SMI\\x.exe",
       L"%USERPROFILE%\\x.exe"},  // hashed, after a few alike
      {&longNames, L"D:\\HOMEFO~1\\BOB~1\\x.exe", L"D:\\HOMEFO~1\\BOB~1\\x.exe"},
      {&longNames, L"D:\\HOMEFO~1\\x.exe", L"D:\\HOMEFO~1\\x.exe"},
      {&longNames, L"D:\\HOMEFO~\\ALICE~1\\x.exe", L"D:\\HOMEFO~\\ALICE~1\\x.exe"},  // no number
      // A volume's device path: the same folders as on a drive.
      {&usual, L"\\Device\\HarddiskVolume3\\Users\\alice\\x.exe", L"%USERPROFILE%\\x.exe"},
      {&usual, L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\Users\\alice\\x.exe", L"%USERPROFILE%\\x.exe"},
      {&usual, L"\\\\.\\globalroot\\device\\HarddiskVolume3\\users\\ALICE~1\\x.exe", L"%USERPROFILE%\\x.exe"},
      {&usual, L"\\??\\GLOBALROOT\\Device\\HarddiskVolume7\\Profiles\\bob\\x.exe", L"%USERPROFILE%\\x.exe"},
      {&usual, L"\\Device\\HarddiskVolume3\\Windows.old\\Users\\carol\\x.exe", L"%USERPROFILE%\\x.exe"},
      {&usual, L"\\Device\\HarddiskVolume3\\Users\\alice", L"%USERPROFILE%"},
      {&usual, L"\\Device\\HarddiskVolume3\\Users\\Public\\x.exe",
       L"\\Device\\HarddiskVolume3\\Users\\Public\\x.exe"},
      {&usual, L"\\Device\\HarddiskVolume3\\$Recycle.Bin\\S-1-5-21-1-2-3-1001\\x.exe",
       L"\\Device\\HarddiskVolume3\\$Recycle.Bin\\<sid>\\x.exe"},
      {&usual, L"\\Device\\Mup\\fileserver\\apps\\x.exe", L"\\\\<server>\\<share>\\x.exe"},
      {&usual, L"\\\\?\\GLOBALROOT\\Device\\Mup\\fs1\\profiles$\\erin\\x.exe", L"%USERPROFILE%\\x.exe"},
      {&usual, L"\\Device\\LanmanRedirector\\fileserver\\apps\\x.exe", L"\\\\<server>\\<share>\\x.exe"},
      {&usual, L"\\Device\\", L"\\Device\\"},
      {&usual, L"\\Device\\\\Users\\alice", L"\\Device\\\\Users\\alice"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithoutPersonalFolders(c.path, *c.folders), c.written) << c.path.size();
}

// A listed folder that is a drive's root, a server or a share alone, or not an absolute path, is no
// one's profile: it never swallows every path under it.
TEST(WithoutPersonalFolders, IgnoresListedFoldersThatAreNoOnesProfile) {
  PersonalFolders folders;
  folders.Profiles = {L"C:\\",        L"C:", L"\\\\server\\share\\", L"\\\\server",
                      L"relative\\x", L"",   L"\\\\?\\UNC\\s\\sh"};
  EXPECT_EQ(WithoutPersonalFolders(L"C:\\Windows\\x.exe", folders), L"C:\\Windows\\x.exe");
  EXPECT_EQ(WithoutPersonalFolders(L"\\\\server\\share\\x.exe", folders), L"\\\\<server>\\<share>\\x.exe");
  EXPECT_EQ(WithoutPersonalFolders(L"\\\\s\\sh\\x.exe", folders), L"\\\\<server>\\<share>\\x.exe");
  EXPECT_EQ(WithoutPersonalFolders(L"relative\\x\\y.exe", folders), L"relative\\x\\y.exe");
  // Without a root or a list, only shares change.
  EXPECT_EQ(WithoutPersonalFolders(L"C:\\Users\\alice\\x.exe", PersonalFolders{}),
            L"C:\\Users\\alice\\x.exe");
}

}  // namespace
