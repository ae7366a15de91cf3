// The version read parses a file any user can put in an agent's place, as SYSTEM: whatever its bytes,
// the parse must end, read only what the file holds and a bounded amount, and give "" or four 16-bit
// numbers. Each input is parsed as a file, and as changes to a well-formed image (so that the parse
// gets deep). The path steps and the report's path rewriting see the same bytes as UTF-16 text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/agent_identity.h"
#include "agents/image_version.h"
#include "fuzz_input.h"
#include "pe_image.h"

namespace {

bool IsVersion(const std::wstring& text) {
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find(L'.', start);
    const std::wstring part = text.substr(start, dot == std::wstring::npos ? dot : dot - start);
    if (part.empty() || part.size() > 5 ||
        !std::all_of(part.begin(), part.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
      return false;
    if (std::stoul(part) > 65535) return false;
    ++parts;
    if (dot == std::wstring::npos) return parts == 4;
    start = dot + 1;
  }
}

void ParseImage(const std::vector<unsigned char>& bytes) {
  std::uint64_t asked = 0;
  const ParsedVersion parsed = FixedFileVersion([&](std::uint64_t offset, std::uint32_t size) {
    asked += size;
    if (offset >= bytes.size()) return std::vector<unsigned char>();
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), offset + size));
    return std::vector<unsigned char>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(end));
  });
  Require(!parsed.ReadFailed);
  Require(parsed.Version.empty() || IsVersion(parsed.Version));
  Require(asked <= 256 * 1024);  // a bounded amount, whatever the headers claim
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ParseImage(std::vector<unsigned char>(data, data + size));

  // A well-formed image with some of its bytes set from the input: deep paths through the parse.
  static const std::vector<unsigned char> kImage = BuildPeImage().Bytes;
  std::vector<unsigned char> bent = kImage;
  FuzzInput input(data, size);
  for (int change = input.Byte() % 16; change > 0 && !input.Empty(); --change) {
    const std::size_t at = input.Value<std::uint16_t>() % bent.size();
    bent[at] = input.Byte();
  }
  ParseImage(bent);

  std::wstring path;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    path.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
  if (const std::optional<DrivePath> split = SplitDrivePath(path)) {
    std::wstring joined{split->Drive, L':'};
    for (const std::wstring& folder : split->Folders) joined += L"\\" + folder;
    Require(joined + L"\\" + split->File == path);
  }
  PersonalFolders folders;
  folders.ProfilesRoot = L"C:\\Users";
  folders.Profiles = {L"D:\\Profiles\\someone", L"\\\\fs\\profiles$\\someone"};
  const std::wstring written = WithoutPersonalFolders(path, folders);
  // A share's server never comes through: a UNC path is written from a profile or from <server>.
  if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'?' && path[2] != L'.' &&
      path[2] != L'\\')
    Require(written.rfind(L"%USERPROFILE%", 0) == 0 || written.rfind(L"\\\\<server>", 0) == 0);
  return 0;
}
