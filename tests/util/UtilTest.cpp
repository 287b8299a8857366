/*
 * Unit tests for the util layer. They cover text trimming, case folding, bounded formatting and
 * UTF-8/UTF-16 conversion, and path splitting and joining with the platform's separators. They
 * also cover file status, opening and folder listing on a TempDir, the monotonic clock and its
 * test override, and thread naming. On Windows they add non-ASCII and legacy code-page names,
 * hidden-file filtering, 64-bit file times, module lookup, thread priority and library loading,
 * with results cross-checked against direct system calls in the win helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "TempDir.h"
#include "util/Clock.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/System.h"
#include "util/Text.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <ctime>
#else
#include <pthread.h>
#endif

namespace vexo {
namespace {

TEST(Text, TrimLowerSuffix) {
  // Leading and trailing spaces, tabs, CR and LF all go; the path in the middle is untouched.
  EXPECT_EQ(trimmed(" \t/pics/a.jpg\r\n "), "/pics/a.jpg");
  EXPECT_EQ(trimmed(" \t\n"), "");
  EXPECT_EQ(trimmed("\xC3\xA9 "), "\xC3\xA9");  // bytes >= 0x80 are text
  // Only ASCII letters are lowered; the two-byte UTF-8 capital stays exactly as given.
  EXPECT_EQ(asciiLower("PHOTO.JPG \xC3\x89"), "photo.jpg \xC3\x89");
  EXPECT_TRUE(endsWithNoCase("PHOTO.JPG", ".jpg"));
  // Text shorter than the suffix gives false instead of a partial match, while an empty suffix
  // matches even empty text.
  EXPECT_FALSE(endsWithNoCase("jpg", ".jpg"));
  EXPECT_TRUE(endsWithNoCase("", ""));
}

TEST(Text, FormatNeverOverruns) {
  char buf[8];
  // formatText returns 11, the full length of "1234 / 5678", though only 7 characters and a
  // terminator fit in the 8-byte buffer.
  EXPECT_EQ(formatText(buf, sizeof buf, "%d / %d", 1234, 5678), 11);
  EXPECT_STREQ(buf, "1234 / ");
}

TEST(Text, WidenNarrowRoundTrip) {
  struct Case { std::string utf8; std::u16string utf16; };
  // The cases cover empty text, ASCII, and two-, three- and four-byte UTF-8; the four-byte one
  // becomes a surrogate pair in UTF-16, so both directions must handle pairs.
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
  // The cut sequence and the overlong slash each widen to two units, one per input byte, so they
  // were not decoded as UTF-8.
  EXPECT_EQ(widen("\xE4\xB8").size(), 2u);
  EXPECT_EQ(widen("\xC0\xAF").size(), 2u);
}

TEST(Paths, SplitAndJoin) {
  EXPECT_EQ(parentFolder("/pics/a.jpg"), "/pics");
  // A bare name has no parent and gives an empty string, while a file at the root keeps "/" as its
  // parent.
  EXPECT_EQ(parentFolder("a.jpg"), "");
  EXPECT_EQ(parentFolder("/a.jpg"), "/");
  EXPECT_EQ(fileNamePart("/pics/a.jpg"), "a.jpg");
  EXPECT_EQ(fileNamePart("a.jpg"), "a.jpg");
  // joinPath adds no separator after an empty folder, and none when the folder already ends with
  // one.
  EXPECT_EQ(joinPath("", "a.jpg"), "a.jpg");
  EXPECT_EQ(joinPath("/pics/", "a.jpg"), "/pics/a.jpg");
#if defined(_WIN32)
  EXPECT_EQ(parentFolder("C:\\Pics\\a.jpg"), "C:\\Pics");
  EXPECT_EQ(parentFolder("\\a.jpg"), "\\");
  // A file directly on a drive has the bare drive as its parent, with no trailing backslash.
  EXPECT_EQ(parentFolder("C:\\a.jpg"), "C:");
  EXPECT_EQ(fileNamePart("C:/Pics\\a.jpg"), "a.jpg");
  EXPECT_EQ(joinPath("C:\\Pics", "a.jpg"), "C:\\Pics\\a.jpg");
  EXPECT_EQ(joinPath("C:/Pics/", "a.jpg"), "C:/Pics/a.jpg");
#else
  // A backslash is an ordinary file-name byte on POSIX systems.
  EXPECT_EQ(fileNamePart("/pics/a\\b.jpg"), "a\\b.jpg");
  // On POSIX the separator joinPath inserts is a forward slash.
  EXPECT_EQ(joinPath("/pics", "a.jpg"), "/pics/a.jpg");
#endif
}

// "File" may name the folder itself: with or without trailing separators (on Windows
// either separator) it is that folder; a picture (or a missing path) means its folder.
TEST(Paths, FolderOfChoice) {
  test::TempDir dir;
  const std::string samples = dir.makeFolder("samples");
  dir.write("samples/a.png", std::string("x"));
  const std::string sep(1, kPreferredSeparator);
  struct Case {
    std::string path;
    std::string folder;
  };
  std::vector<Case> cases = {
      {samples, samples},
      {samples + sep, samples},
      {samples + sep + sep, samples},
      {samples + sep + "a.png", samples},
      {samples + sep + "gone.png", samples},
      {dir.file("gone") + sep, dir.file("gone")},  // a missing folder: its own path
  };
#if defined(_WIN32)
  cases.push_back({samples + "/", samples});
  cases.push_back({samples + "/a.png", samples});
#endif
  for (const Case& c : cases) EXPECT_EQ(folderOfChoice(c.path), c.folder) << c.path;
  EXPECT_TRUE(isFolder(samples + sep));
  EXPECT_FALSE(isFolder(samples + sep + "a.png"));
  // Trailing separators are stripped down to the root itself, so "//" becomes "/" and not an empty
  // string.
  EXPECT_EQ(withoutTrailingSeparators("/"), "/");
  EXPECT_EQ(withoutTrailingSeparators("//"), "/");
#if defined(_WIN32)
  // A drive root keeps its backslash, while a run of mixed trailing separators after a folder is
  // removed whole.
  EXPECT_EQ(withoutTrailingSeparators("C:\\"), "C:\\");
  EXPECT_EQ(withoutTrailingSeparators("C:\\Pics/\\"), "C:\\Pics");
#endif
}

TEST(Files, StatusAndListing) {
  test::TempDir dir;
  dir.write("a.jpg", std::string("12345"));
  dir.write(".hidden.jpg", std::string("x"));
  dir.makeFolder("sub.jpg");
  // A fixed modification time lets both fileModifiedTime and the listing be compared exactly.
  dir.setModified("a.jpg", 1700000000);

  EXPECT_TRUE(pathExists(dir.path()));
  EXPECT_TRUE(pathExists(dir.file("a.jpg")));
  EXPECT_FALSE(pathExists(dir.file("missing.jpg")));
  // An empty path is reported as missing.
  EXPECT_FALSE(pathExists(""));
  EXPECT_EQ(fileSize(dir.file("a.jpg")), 5);
  // A missing file gives size -1, which cannot be confused with an empty file's 0.
  EXPECT_EQ(fileSize(dir.file("missing.jpg")), -1);
  EXPECT_EQ(fileModifiedTime(dir.file("a.jpg")), 1700000000);
  EXPECT_EQ(openForRead(""), nullptr);
  EXPECT_EQ(openForRead(dir.file("missing.jpg")), nullptr);
  std::FILE* f = openForRead(dir.file("a.jpg"));
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  std::vector<ListedFile> files;
  // Only a.jpg is listed: the dot-file and the folder named sub.jpg are both left out, and each
  // entry carries its size and time.
  ASSERT_TRUE(listFolder(dir.path(), files));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "a.jpg");
  EXPECT_EQ(files[0].size, 5);
  EXPECT_EQ(files[0].modified, 1700000000);

  test::TempDir empty;
  empty.makeFolder("only-a-folder");
  empty.write(".dot", std::string("x"));
  // A folder with nothing listable still succeeds with an empty list, while a missing folder fails
  // and the list stays empty.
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
  // The value is static so the lambda can return it without capturing. Passing nullptr afterwards
  // restores the real clock, which the last check tells apart from the fixed 42.
  static double fake = 42.0;
  setClockSourceForTesting([] { return fake; });
  EXPECT_EQ(monotonicSeconds(), 42.0);
  setClockSourceForTesting(nullptr);
  EXPECT_NE(monotonicSeconds(), 42.0);
}

// The name the system holds for the calling thread; false when it cannot tell (Windows before
// 10 1607, and Wine builds without thread descriptions).
bool currentThreadName(std::string& name) {
#if defined(_WIN32)
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // GetThreadDescription is looked up at run time instead of linked, so the binary still loads
  // where it is absent and the name is then reported as unknown.
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  auto getDescription = kernel ? reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
                                     ::GetProcAddress(kernel, "GetThreadDescription")))
                               : nullptr;
  PWSTR text = nullptr;
  if (!getDescription || FAILED(getDescription(::GetCurrentThread(), &text)) || !text) return false;
  // The text is copied before LocalFree releases the buffer the system allocated; wchar_t is
  // 16-bit on Windows, so its units carry over directly into the u16string given to narrow.
  std::wstring wide(text);
  ::LocalFree(text);
  name = narrow(std::u16string(wide.begin(), wide.end()));
  return true;
#elif defined(__linux__)
  char buffer[64] = {};
  // 64 bytes is well above the 16 (15 plus terminator) that Linux uses for a thread name.
  if (::pthread_getname_np(::pthread_self(), buffer, sizeof buffer) != 0) return false;
  name = buffer;
  return true;
#else
  return false;
#endif
}

// Each thread reads back the name it gave itself; Linux keeps 15 bytes of a longer name
// (a name the kernel refuses whole would leave the old one).
TEST(System, ThreadNames) {
  struct Case { const char* given; const char* kept; };  // kept: what Linux keeps
  const Case cases[] = {
      {"vexo-loader", "vexo-loader"},
      {"vexo-decode-1", "vexo-decode-1"},
      {"vexo-decode-12345", "vexo-decode-123"},
  };
  for (const Case& c : cases) {
    std::string name;
    bool known = false;
    // Each case names its own new thread, so a name refused in one case cannot carry into the next
    // and the runner's thread is never renamed.
    std::thread([&] {
      setThreadName(c.given);
      known = currentThreadName(name);
    }).join();
    // GTEST_SKIP returns from the test, so the first case the system cannot report skips all of
    // them.
    if (!known) GTEST_SKIP() << "this system does not report thread names";
#if defined(_WIN32)
    // Windows keeps the full name, so even the 17-byte one is expected whole.
    EXPECT_EQ(name, c.given);
#else
    EXPECT_EQ(name, c.kept);
#endif
  }
}

#if defined(_WIN32)
// Windows: UTF-8 paths reach the system as UTF-16; the file attributes, times and sizes come
// from the system's own calls.
namespace win {

// wchar_t is 16-bit on Windows, so the UTF-16 units copy across one to one.
std::wstring wide(const std::string& utf8) {
  const std::u16string w = widen(utf8);
  return std::wstring(w.begin(), w.end());
}

// Creates a file through its UTF-16 name (independently of openForRead) with `size` bytes.
bool createFile(const std::wstring& path, size_t size) {
  FILE* f = ::_wfopen(path.c_str(), L"wb");
  if (!f) return false;
  std::string bytes(size, 'x');
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file counts as created only when every byte was written and the close, which flushes
  // buffered data, also succeeded.
  return std::fclose(f) == 0 && ok;
}

bool setWriteTime(const std::wstring& path, int64_t unixSeconds) {
  // FILE_WRITE_ATTRIBUTES is enough for SetFileTime, and OPEN_EXISTING fails instead of creating a
  // missing file.
  HANDLE h = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The added constant moves Unix seconds to the FILETIME epoch and the factor turns seconds into
  // 100-nanosecond ticks; FILETIME then takes the low and high 32 bits separately.
  const uint64_t ticks = static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000ull;
  FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  // Only the last-write time is set; the null arguments leave creation and access times unchanged.
  const bool ok = ::SetFileTime(h, nullptr, nullptr, &ft) != 0;
  ::CloseHandle(h);
  return ok;
}

}  // namespace win

TEST(WindowsText, StrictUtf8WithAnsiFallback) {
  EXPECT_EQ(widen("\xC3\xA9"), std::u16string(u"\u00E9"));
  EXPECT_EQ(widen("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));
  EXPECT_EQ(narrow(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // Not UTF-8: the same bytes in the ANSI code page.
  for (const std::string& bytes : {std::string("caf\xE9"), std::string("\xC0\xAF"),
                                  std::string("\xED\xA0\x80")}) {
    // The expected text comes from the system's own ANSI conversion, so the check holds for
    // whatever code page the machine uses.
    wchar_t expected[16] = {};
    const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                        expected, 16);
    ASSERT_GT(n, 0);
    EXPECT_EQ(widen(bytes), std::u16string(expected, expected + n)) << bytes;
  }
}

TEST(WindowsFiles, NonAsciiUtf8Names) {
  test::TempDir dir;
  // The folder name mixes two- and three-byte UTF-8 with spaces; the file names below add a
  // four-byte character.
  const std::string folder = dir.makeFolder("Bilder \xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87");
  const std::string names[] = {"\xC3\xA9t\xC3\xA9.jpg", "\xE4\xB8\xAD\xE6\x96\x87.png",
                               "\xF0\x9F\x98\x80.gif"};
  // The files are 3, 4 and 5 bytes long, so a size read from the wrong file would show up.
  size_t size = 3;
  for (const std::string& name : names) {
    ASSERT_TRUE(win::createFile(win::wide(joinPath(folder, name)), size)) << name;
    const std::string path = joinPath(folder, name);
    EXPECT_TRUE(pathExists(path)) << name;
    EXPECT_EQ(fileSize(path), static_cast<int64_t>(size)) << name;
    std::FILE* f = openForRead(path);
    ASSERT_NE(f, nullptr) << name;
    char buffer[16];
    // fread asks for 16 bytes but must get exactly size, the whole file.
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, f), size);
    std::fclose(f);
    ++size;
  }
  EXPECT_TRUE(pathExists(folder));
  std::vector<ListedFile> files;
  ASSERT_TRUE(listFolder(folder, files));
  std::vector<std::string> listed;
  for (const ListedFile& file : files) listed.push_back(file.name);
  // Both sides are sorted so the comparison does not depend on the order listFolder returns.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

TEST(WindowsFiles, LegacyCodePagePathOpensThroughTheFallback) {
  // Where the ANSI code page is UTF-8, byte 0xE9 alone has no legacy meaning, so the fallback
  // cannot be tested.
  if (::GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8 here";
  // A byte of 0xE9 alone is not UTF-8; in the ANSI code page it is a letter (e-acute in 1252).
  const std::string legacyName = "caf\xE9.jpg";
  // This makes sure the name really is invalid as strict UTF-8, so openForRead can reach the file
  // only through the ANSI fallback.
  ASSERT_EQ(::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, legacyName.data(),
                                  static_cast<int>(legacyName.size()), nullptr, 0),
            0);
  wchar_t ansiName[32] = {};
  const int n = ::MultiByteToWideChar(CP_ACP, 0, legacyName.data(),
                                      static_cast<int>(legacyName.size()), ansiName, 31);
  ASSERT_GT(n, 0);
  test::TempDir dir;
  // The file is created under the UTF-16 form of the ANSI reading, the name the system actually
  // stores.
  const std::wstring fullName = win::wide(dir.path()) + L"\\" + std::wstring(ansiName, n);
  ASSERT_TRUE(win::createFile(fullName, 7));
  const std::string path = joinPath(dir.path(), legacyName);  // bytes in the legacy code page
  std::FILE* f = openForRead(path);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(fileSize(path), 7);
  // The listing reports the same file in UTF-8.
  std::vector<ListedFile> files;
  ASSERT_TRUE(listFolder(dir.path(), files));
  ASSERT_EQ(files.size(), 1u);
  // Comparing in UTF-16 shows that the listed UTF-8 name and the ANSI bytes refer to the same
  // file.
  EXPECT_EQ(widen(files[0].name), std::u16string(ansiName, ansiName + n));
}

TEST(WindowsFiles, HiddenAndSystemFilesAreSkipped) {
  test::TempDir dir;
  dir.write("shown.jpg", std::string("1"));
  dir.write("hidden.jpg", std::string("22"));
  dir.write("system.jpg", std::string("333"));
  dir.write("both.jpg", std::string("4444"));
  dir.makeFolder("folder.jpg");
  ASSERT_TRUE(::SetFileAttributesW(win::wide(dir.file("hidden.jpg")).c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::SetFileAttributesW(win::wide(dir.file("system.jpg")).c_str(), FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(::SetFileAttributesW(win::wide(dir.file("both.jpg")).c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  std::vector<ListedFile> files;
  ASSERT_TRUE(listFolder(dir.path(), files));
  // Hidden files, system files and files with both flags are dropped, as is the folder named
  // folder.jpg, leaving a single entry.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "shown.jpg");
  // Hidden files can still be opened and measured by name.
  EXPECT_EQ(fileSize(dir.file("hidden.jpg")), 2);
  for (const char* name : {"hidden.jpg", "system.jpg", "both.jpg"})
    ::SetFileAttributesW(win::wide(dir.file(name)).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, TimesAndSizesAgreeWithWhatWasWritten) {
  test::TempDir dir;
  // before and after bracket the write, and 2 seconds of slack on each side allow for file-time
  // rounding.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  dir.write("new.jpg", std::vector<uint8_t>(123457, 7));
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  dir.write("old.jpg", std::string("12345"));
  ASSERT_TRUE(win::setWriteTime(win::wide(dir.file("old.jpg")), 1700000000));
  // Beyond 2038: 64-bit times.
  dir.write("future.jpg", std::string("x"));
  ASSERT_TRUE(win::setWriteTime(win::wide(dir.file("future.jpg")), 4102444800LL));

  EXPECT_EQ(fileSize(dir.file("new.jpg")), 123457);
  EXPECT_GE(fileModifiedTime(dir.file("new.jpg")), before - 2);
  EXPECT_LE(fileModifiedTime(dir.file("new.jpg")), after + 2);
  EXPECT_EQ(fileModifiedTime(dir.file("old.jpg")), 1700000000);
  EXPECT_EQ(fileModifiedTime(dir.file("future.jpg")), 4102444800LL);

  std::vector<ListedFile> files;
  ASSERT_TRUE(listFolder(dir.path(), files));
  // Entries are matched by name, not position. The listed time of new.jpg must equal what
  // fileModifiedTime reports for it.
  ASSERT_EQ(files.size(), 3u);
  for (const ListedFile& f : files) {
    if (f.name == "new.jpg") {
      EXPECT_EQ(f.size, 123457);
      EXPECT_EQ(f.modified, fileModifiedTime(dir.file("new.jpg")));
    } else if (f.name == "old.jpg") {
      EXPECT_EQ(f.size, 5);
      EXPECT_EQ(f.modified, 1700000000);
    } else {
      EXPECT_EQ(f.name, "future.jpg");
      EXPECT_EQ(f.modified, 4102444800LL);
    }
  }
}

TEST(WindowsPaths, BothSeparators) {
  EXPECT_EQ(parentFolder("C:/Pics/a.jpg"), "C:/Pics");
  EXPECT_EQ(parentFolder("C:\\Pics/a.jpg"), "C:\\Pics");
  EXPECT_EQ(parentFolder("/a.jpg"), "/");
  EXPECT_EQ(fileNamePart("C:\\Pics/a.jpg"), "a.jpg");
  // With no trailing separator, joinPath inserts a backslash even after a forward-slash path; a
  // separator already there is kept, not doubled.
  EXPECT_EQ(joinPath("C:/Pics", "a.jpg"), "C:/Pics\\a.jpg");
  EXPECT_EQ(joinPath("C:\\Pics\\", "a.jpg"), "C:\\Pics\\a.jpg");
  // Forward slashes open and list as well.
  test::TempDir dir;
  dir.write("a.jpg", std::string("abc"));
  std::string slashed = dir.path();
  // Turning every backslash of the temporary path into a forward slash checks that sizing and
  // listing accept that form too.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  EXPECT_EQ(fileSize(slashed + "/a.jpg"), 3);
  std::vector<ListedFile> files;
  EXPECT_TRUE(listFolder(slashed, files));
  EXPECT_EQ(files.size(), 1u);
}

TEST(WindowsSystem, ModuleThreadsMemoryAndLibraries) {
  // In a test program the module found by address is the program itself.
  wchar_t exe[32768];
  const DWORD n = ::GetModuleFileNameW(nullptr, exe, 32768);
  ASSERT_GT(n, 0u);
  // Both sides go through narrow, so the comparison is between UTF-8 strings.
  EXPECT_EQ(moduleFolder(), parentFolder(narrow(std::u16string(exe, exe + n))));
  // Pinning twice checks that a repeated call is accepted; nothing is asserted beyond the calls
  // returning.
  pinModule();
  pinModule();

  // The priority is read back from the system after each change, and restoring must bring it back
  // to normal.
  lowerThreadPriority();
  EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
  restoreThreadPriority();
  EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_NORMAL);

  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  ASSERT_TRUE(::GlobalMemoryStatusEx(&status));
  // dwLength must be set before GlobalMemoryStatusEx, and the total must match it exactly.
  EXPECT_EQ(totalPhysicalMemory(), status.ullTotalPhys);

  // An empty path and a missing file both give a null handle.
  EXPECT_EQ(loadLibraryBeside(""), nullptr);
  EXPECT_EQ(loadLibraryBeside(joinPath(moduleFolder(), "missing-engine.bin")), nullptr);
  wchar_t system[MAX_PATH];
  const UINT len = ::GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(len, 0u);
  const std::string kernel =
      joinPath(narrow(std::u16string(system, system + len)), "kernel32.dll");
  // kernel32.dll from the system folder exists on every Windows system and is loaded here by full
  // path; one of its exported symbols is found and an invented one is not.
  LibraryHandle library = loadLibraryBeside(kernel);
  ASSERT_NE(library, nullptr) << kernel;
  EXPECT_NE(findLibrarySymbol(library, "GetTickCount"), nullptr);
  EXPECT_EQ(findLibrarySymbol(library, "NoSuchFunctionAnywhere"), nullptr);
}
#endif  // defined(_WIN32)

}  // namespace
}  // namespace vexo
