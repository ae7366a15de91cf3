#include "compare/picture/picture_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scratch_folder.h"

namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A page replaces the file named, and only a file: a link there is replaced, not written through (the
// file it names stays as it was), a folder there stays, and nothing of the page is left beside it.
TEST(WritePicture, ReplacesAFileButNeverWritesThroughALink) {
  const ScratchFolder folder;
  const std::string victim = folder.Write("victim.txt", "not to be touched\n");
  folder.Write("old.html", "an older page");
  std::filesystem::create_directories(folder.Path / "folder.html");
  std::error_code error;
  std::filesystem::create_symlink(victim, folder.Path / "link.html", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();

  EXPECT_EQ(WritePicture("<p>page</p>", folder.In("new.html")).Error(), "");
  EXPECT_EQ(ReadText(folder.Path / "new.html"), "<p>page</p>");
  EXPECT_EQ(WritePicture("<p>page</p>", folder.In("old.html")).Error(), "");
  EXPECT_EQ(ReadText(folder.Path / "old.html"), "<p>page</p>");
  EXPECT_EQ(WritePicture("<p>page</p>", folder.In("link.html")).Error(), "");
  EXPECT_FALSE(std::filesystem::is_symlink(folder.Path / "link.html"));
  EXPECT_EQ(ReadText(folder.Path / "link.html"), "<p>page</p>");
  EXPECT_EQ(ReadText(victim), "not to be touched\n");
  EXPECT_EQ(WritePicture("<p>page</p>", folder.In("folder.html")).Error(),
            folder.In("folder.html") + ": the picture cannot be written there");
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path / "folder.html"));

  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 5U);  // victim, old, new, link, folder: nothing partial left
}

}  // namespace
