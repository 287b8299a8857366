#include <gtest/gtest.h>

#include <thread>

#include "TempDir.h"
#include "util/Clock.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/System.h"
#include "util/Text.h"

namespace vexo {
namespace {

TEST(Text, TrimLowerSuffix) {
  EXPECT_EQ(trimmed(" \t/pics/a.jpg\r\n "), "/pics/a.jpg");
  EXPECT_EQ(trimmed(" \t\n"), "");
  EXPECT_EQ(trimmed("\xC3\xA9 "), "\xC3\xA9");  // bytes >= 0x80 are text
  EXPECT_EQ(asciiLower("PHOTO.JPG \xC3\x89"), "photo.jpg \xC3\x89");
  EXPECT_TRUE(endsWithNoCase("PHOTO.JPG", ".jpg"));
  EXPECT_FALSE(endsWithNoCase("jpg", ".jpg"));
  EXPECT_TRUE(endsWithNoCase("", ""));
}

TEST(Text, FormatNeverOverruns) {
  char buf[8];
  EXPECT_EQ(formatText(buf, sizeof buf, "%d / %d", 1234, 5678), 11);
  EXPECT_STREQ(buf, "1234 / ");
}

TEST(Text, WidenNarrowRoundTrip) {
  struct Case { std::string utf8; std::u16string utf16; };
  const Case cases[] = {
      {"", u""},
      {"a.jpg", u"a.jpg"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(widen(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(narrow(c.utf16), c.utf8) << c.utf8;
  }
  // Not UTF-8 (a lone Latin-1 e-acute, a cut sequence, an overlong slash): legacy code page.
  EXPECT_EQ(widen("caf\xE9"), std::u16string(u"caf\u00E9"));
  EXPECT_EQ(widen("\xE4\xB8").size(), 2u);
  EXPECT_EQ(widen("\xC0\xAF").size(), 2u);
}

TEST(Paths, SplitAndJoin) {
  EXPECT_EQ(parentFolder("/pics/a.jpg"), "/pics");
  EXPECT_EQ(parentFolder("a.jpg"), "");
  EXPECT_EQ(parentFolder("/a.jpg"), "/");
  EXPECT_EQ(fileNamePart("/pics/a.jpg"), "a.jpg");
  EXPECT_EQ(fileNamePart("a.jpg"), "a.jpg");
  EXPECT_EQ(joinPath("", "a.jpg"), "a.jpg");
  EXPECT_EQ(joinPath("/pics/", "a.jpg"), "/pics/a.jpg");
#if defined(_WIN32)
  EXPECT_EQ(parentFolder("C:\\Pics\\a.jpg"), "C:\\Pics");
  EXPECT_EQ(parentFolder("\\a.jpg"), "\\");
  EXPECT_EQ(parentFolder("C:\\a.jpg"), "C:");
  EXPECT_EQ(fileNamePart("C:/Pics\\a.jpg"), "a.jpg");
  EXPECT_EQ(joinPath("C:\\Pics", "a.jpg"), "C:\\Pics\\a.jpg");
  EXPECT_EQ(joinPath("C:/Pics/", "a.jpg"), "C:/Pics/a.jpg");
#else
  // A backslash is an ordinary file-name byte on POSIX systems.
  EXPECT_EQ(fileNamePart("/pics/a\\b.jpg"), "a\\b.jpg");
  EXPECT_EQ(joinPath("/pics", "a.jpg"), "/pics/a.jpg");
#endif
}

TEST(Files, StatusAndListing) {
  test::TempDir dir;
  dir.write("a.jpg", std::string("12345"));
  dir.write(".hidden.jpg", std::string("x"));
  dir.makeFolder("sub.jpg");
  dir.setModified("a.jpg", 1700000000);

  EXPECT_TRUE(pathExists(dir.path()));
  EXPECT_TRUE(pathExists(dir.file("a.jpg")));
  EXPECT_FALSE(pathExists(dir.file("missing.jpg")));
  EXPECT_FALSE(pathExists(""));
  EXPECT_EQ(fileSize(dir.file("a.jpg")), 5);
  EXPECT_EQ(fileSize(dir.file("missing.jpg")), -1);
  EXPECT_EQ(fileModifiedTime(dir.file("a.jpg")), 1700000000);
  EXPECT_EQ(openForRead(""), nullptr);
  EXPECT_EQ(openForRead(dir.file("missing.jpg")), nullptr);
  std::FILE* f = openForRead(dir.file("a.jpg"));
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  std::vector<ListedFile> files;
  ASSERT_TRUE(listFolder(dir.path(), files));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "a.jpg");
  EXPECT_EQ(files[0].size, 5);
  EXPECT_EQ(files[0].modified, 1700000000);

  test::TempDir empty;
  empty.makeFolder("only-a-folder");
  empty.write(".dot", std::string("x"));
  EXPECT_TRUE(listFolder(empty.path(), files));
  EXPECT_TRUE(files.empty());
  EXPECT_FALSE(listFolder(dir.file("missing"), files));
  EXPECT_TRUE(files.empty());
}

TEST(System, MemoryAndClock) {
  EXPECT_GT(totalPhysicalMemory(), 0u);
  double a = monotonicSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(monotonicSeconds(), a);
  static double fake = 42.0;
  setClockSourceForTesting([] { return fake; });
  EXPECT_EQ(monotonicSeconds(), 42.0);
  setClockSourceForTesting(nullptr);
  EXPECT_NE(monotonicSeconds(), 42.0);
}

}  // namespace
}  // namespace vexo
