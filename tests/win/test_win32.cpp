// The Windows side of the platform layer, where it can go wrong in ways
// the shared tests do not see: the share modes, the read-only refusal of
// the age step (Wine running as root opens a read-only file for writing
// unless asked), names outside the ANSI code page and paths past MAX_PATH,
// the DOS date range, paths with drive letters and both delimiters, the
// times a FILETIME cannot stand for, the word sort, the console and the
// profile functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "FileProps.h"
#include "FolderListing.h"
#include "ListFile.h"
#include "UKelmidApps.h"
#include "TestUtil.h"
#include "sys/Collation.h"
#include "sys/Console.h"
#include "sys/DateTime.h"
#include "sys/EntryKind.h"
#include "sys/FileAttributes.h"
#include "sys/FileHandle.h"
#include "sys/FileReplacement.h"
#include "sys/FileTimes.h"
#include "sys/FolderScan.h"
#include "sys/IniFiles.h"
#include "sys/SysUtils.h"

// Taken before windows.h, whose macros of the same names are Win32's codes.
constexpr int kSharingViolation = sys::ERROR_SHARING_VIOLATION;

// After our headers: its macros would rename their constants.
#include "sys/win32/Win32.h"
#include "WinTestUtil.h"
#include <windows.h>
#undef ReplaceFile

#include <fcntl.h>
#include <io.h>

namespace {

using testutil::TempDir;

FILETIME TimesOf(const std::string& path, FILETIME& creation, FILETIME& access) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    EXPECT_TRUE(::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
    creation = data.ftCreationTime;
    access = data.ftLastAccessTime;
    return data.ftLastWriteTime;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// A file whose name is given in UTF-16, as another program would make it;
// false where the file system refuses the name.
bool MakeWideNamed(const TempDir& dir, const std::wstring& name) {
    const std::wstring path = testutil::LongPath(dir.Path()) + L"\\" + name;
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

TEST(ShareModes, AnExclusiveOpenAndAShareReadOpenKeepEachOtherOut) {
    TempDir dir;
    const std::string file = testutil::WriteFile(dir / "f.txt", "x");
    {
        sys::TFileHandle reader = sys::TFileHandle::OpenShareRead(file);
        ASSERT_TRUE(reader.IsValid());
        sys::TFileHandle second = sys::TFileHandle::OpenShareRead(file);
        EXPECT_TRUE(second.IsValid()) << "readers share";
        sys::TFileHandle writer = sys::TFileHandle::OpenExclusiveWrite(file);
        EXPECT_FALSE(writer.IsValid());
        EXPECT_EQ(sys::GetLastError(), kSharingViolation);
    }
    {
        sys::TFileHandle writer = sys::TFileHandle::OpenExclusiveWrite(file);
        ASSERT_TRUE(writer.IsValid());
        EXPECT_FALSE(sys::TFileHandle::OpenShareRead(file).IsValid());
        EXPECT_EQ(sys::GetLastError(), kSharingViolation);
        EXPECT_FALSE(sys::TFileHandle::OpenExclusiveWrite(file).IsValid());
        // Another program's plain open is kept out too: the mode is the system's.
        HANDLE other = ::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
        EXPECT_EQ(testutil::ErrorOf([&] { SetAge(file, 0x30CF6D2F); }), "Cannot open \"" + file + "\".");
    }
    EXPECT_TRUE(sys::TFileHandle::OpenExclusiveWrite(file).IsValid()) << "free again once closed";
}

TEST(AgeStep, RefusesAReadOnlyFileAFolderAndAMissingFileAndTouchesNothing) {
    TempDir dir;
    const std::string file = testutil::WriteFile(dir / "r.txt", "x");
    testutil::SetMtime(file, 1262401446);
    ASSERT_TRUE(::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    FILETIME c0, a0;
    const FILETIME w0 = TimesOf(file, c0, a0);
    EXPECT_EQ(testutil::ErrorOf([&] { SetAge(file, GetAge(file) + 2); }), "Cannot open \"" + file + "\".");
    FILETIME c1, a1;
    EXPECT_TRUE(SameTime(TimesOf(file, c1, a1), w0));
    EXPECT_FALSE(sys::TFileHandle::OpenExclusiveWrite(file).IsValid());
    EXPECT_EQ(sys::GetLastError(), EACCES);

    EXPECT_EQ(testutil::ErrorOf([&] { SetAge(dir.Path(), 0x30CF6D2F); }), "Cannot open \"" + dir.Path() + "\".");
    const std::string missing = dir / "missing.txt";
    EXPECT_EQ(testutil::ErrorOf([&] { SetAge(missing, 0x30CF6D2F); }), "Cannot open \"" + missing + "\".");
}

TEST(AgeStep, SetsTheLastWriteTimeOnlyAndReadsBackInTwoSecondSteps) {
    TempDir dir;
    const std::string file = testutil::WriteFile(dir / "f.txt", "content");
    testutil::SetMtime(file, 1262401446);
    FILETIME c0, a0;
    TimesOf(file, c0, a0);
    const int32_t age = 0x30CF6D2F;  // 2004-06-15 13:41:30 local
    SetAge(file, age);
    FILETIME c1, a1;
    TimesOf(file, c1, a1);
    EXPECT_EQ(GetAge(file), age);
    // The creation time is not compared: Wine reports the earlier of the
    // change and modification times in its place, which follows the age.
    EXPECT_TRUE(SameTime(a0, a1)) << "access time kept: " << a0.dwHighDateTime << ":" << a0.dwLowDateTime << " now "
                                  << a1.dwHighDateTime << ":" << a1.dwLowDateTime;
    EXPECT_EQ(testutil::ReadFile(file), "content");
    EXPECT_EQ(GetAttr(file) & 0x27u, FILE_ATTRIBUTE_ARCHIVE);
}

TEST(AttributeWord, EveryBitTheWordIsAboutRoundTripsOnFilesAndFolders) {
    TempDir dir;
    const std::string file = testutil::WriteFile(dir / "f.txt", "x");
    for (const uint32_t word : {0x21u, 0x22u, 0x24u, 0x20u, 0x27u, 0x26u}) {
        SetAttr(file, word);
        EXPECT_EQ(GetAttr(file), word) << word;
    }
    // Without archive: Wine reports it on every file, Windows keeps it off.
    for (const uint32_t word : {0x01u, 0x06u, 0x80u}) {
        SetAttr(file, word);
        EXPECT_EQ(GetAttr(file) & 0x07u, word & 0x07u) << word;
    }
    const std::string folder = dir / "sub";
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    SetAttr(folder, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetAttr(folder), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(testutil::ErrorOf([&] { GetAttr(dir / "missing"); }),
              "Unable to get file attributes of \"" + (dir / "missing") + "\".");
}

// Every name is UTF-8 inside, whatever the ANSI code page (1252 here)
// holds: listed by it, and every file call reaches the file by it.
TEST(Names, AnyNameIsListedInUtf8AndReachedByIt) {
    ASSERT_EQ(::GetACP(), 1252u) << "the names below must lie outside the ANSI code page";
    struct TCase {
        const wchar_t* Wide;
        const char* Utf8;
    } cases[] = {
        {L"caf\u00E9.txt", "caf\xC3\xA9.txt"},                                     // in code page 1252
        {L"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC.txt", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.txt"},  // Greek
        {L"\u4E2D\u6587.txt", "\xE4\xB8\xAD\xE6\x96\x87.txt"},                   // CJK
        {L"\U0001F600.txt", "\xF0\x9F\x98\x80.txt"},                            // an emoji: a surrogate pair
    };
    TempDir dir;
    for (const TCase& c : cases) ASSERT_TRUE(MakeWideNamed(dir, c.Wide)) << c.Utf8;
    std::vector<TListedFile> files;
    ASSERT_TRUE(ListFolder(dir.Path(), "*.*", files));
    std::vector<std::string> names;
    for (const TListedFile& f : files) {
        names.push_back(f.Name);
        EXPECT_TRUE(f.Read) << f.Name;
    }
    for (const TCase& c : cases) {
        EXPECT_NE(std::find(names.begin(), names.end(), c.Utf8), names.end()) << c.Utf8;
        const std::string path = sys::JoinPath(dir.Path(), c.Utf8);
        SetAttr(path, 0x21);
        EXPECT_EQ(GetAttr(path), 0x21u) << c.Utf8;
        EXPECT_EQ(::GetFileAttributesW((testutil::LongPath(dir.Path()) + L"\\" + c.Wide).c_str()), 0x21u)
            << "the very file: " << c.Utf8;
        SetAttr(path, 0x20);
        SetAge(path, 0x30CF6D2F);
        EXPECT_EQ(GetAge(path), 0x30CF6D2F) << c.Utf8;
        EXPECT_TRUE(sys::FileExists(path)) << c.Utf8;
    }
}

// The system's UTF-16 and our UTF-8: every unit NTFS may hold in a name
// comes back as it was, a lone surrogate too; bytes that are no UTF-8
// come in as U+FFFD.
TEST(Names, ConversionsKeepEveryUnit) {
    const std::wstring units[] = {L"plain", L"caf\u00E9", L"\u4E2D\U0001F600", std::wstring(L"lone\xD800x"),
                                  std::wstring(L"low\xDC00"), std::wstring(L"end\xDBFF")};
    for (const std::wstring& wide : units) EXPECT_EQ(sys::win32::Wide(sys::win32::Utf8(wide)), wide);
    EXPECT_EQ(sys::win32::Utf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(sys::win32::Wide("a\xE9z"), L"a\uFFFDz");
    EXPECT_EQ(sys::win32::Wide("\xC0\x80"), L"\uFFFD\uFFFD") << "an overlong form";
    EXPECT_EQ(sys::win32::Wide("\xE4\xB8"), L"\uFFFD\uFFFD") << "cut short";
}

// A long path goes to the system in the "\\?\\" form of its full path; a
// short one as it is, so that the system resolves it as before.
TEST(Paths, TheLongFormWhereThePlainOneIsTooShort) {
    const std::string longFolder = "C:\\" + std::string(300, 'a');
    EXPECT_EQ(sys::win32::SysPath("C:\\a\\b.txt"), L"C:\\a\\b.txt");
    EXPECT_EQ(sys::win32::SysPath("NUL"), L"NUL");
    EXPECT_EQ(sys::win32::SysPath(longFolder + "/b/../c.txt"),
              L"\\\\?\\C:\\" + std::wstring(300, L'a') + L"\\c.txt");
    EXPECT_EQ(sys::win32::SysPath("\\\\server\\share\\" + std::string(300, 'a')),
              L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'a'));
    EXPECT_EQ(sys::win32::SysPath("\\\\?\\" + longFolder), L"\\\\?\\C:\\" + std::wstring(300, L'a'));
}

// A tree more than MAX_PATH deep: every file call reaches what lies there.
TEST(Paths, FilesPastMaxPathAreReadSetListedAndWritten) {
    TempDir dir;
    std::string folder = dir.Path();
    for (int i = 0; folder.size() < 300; ++i) {
        folder = sys::JoinPath(folder, "folder_" + std::to_string(i) + "_of_a_deep_tree");
        ASSERT_TRUE(testutil::MakeFolder(folder)) << folder.size();
    }
    const std::string file = testutil::WriteFile(sys::JoinPath(folder, "deep.txt"), "x");
    ASSERT_GT(file.size(), 300u);
    EXPECT_TRUE(sys::FileExists(file));
    EXPECT_TRUE(sys::DirectoryExists(folder));
    EXPECT_EQ(sys::EntryKind(file), sys::TEntryKind::Regular);
    SetAttr(file, 0x23);
    EXPECT_EQ(GetAttr(file), 0x23u);
    SetAttr(file, 0x20);
    SetAge(file, 0x30CF6D2F);
    EXPECT_EQ(GetAge(file), 0x30CF6D2F);
    std::vector<TListedFile> files;
    ASSERT_TRUE(ListFolder(folder, "*.*", files));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].Read);
    EXPECT_EQ(files[0].Name, "deep.txt");
    const std::string list = sys::JoinPath(folder, "list.fa");
    EXPECT_EQ(sys::ReplaceFile(list, "whole"), sys::TReplaceFailure::None);
    EXPECT_EQ(testutil::ReadFile(list), "whole");
    EXPECT_TRUE(sys::CreateDir(sys::JoinPath(folder, "made")));
    EXPECT_EQ(sys::ExpandFileName(file), file);
}

TEST(Listing, SkipsFoldersAndSortsByTheWordSort) {
    TempDir dir;
    for (const char* name : {"c.txt", "B.txt", "a.txt", "file9.txt", "file10.txt", "cop.txt", "co-op.txt", "coop.txt"})
        testutil::WriteFile(dir / name, "x");
    ASSERT_TRUE(::CreateDirectoryA((dir / "d.txt").c_str(), nullptr));
    std::vector<TListedFile> files;
    ASSERT_TRUE(ListFolder(dir.Path(), "*.txt", files));
    std::vector<std::string> names;
    for (const TListedFile& f : files) names.push_back(f.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "B.txt", "c.txt", "coop.txt", "co-op.txt", "cop.txt",
                                               "file10.txt", "file9.txt"}));
}

TEST(DosTime, OutsideTheYearsTheWordsHoldFailsBothWays) {
    struct TCase {
        int64_t UnixSeconds;
        bool Holds;
    };
    for (const TCase c : {TCase{315532800, true},     // 1980-01-01
                          TCase{315532799, false},    // 1979-12-31 23:59:59
                          TCase{4354819199, true},    // 2107-12-31 23:59:59
                          TCase{4354819200, false}}) {  // 2108-01-01
        uint16_t date = 0, time = 0;
        EXPECT_EQ(sys::FileTimeToDosDateTime(sys::FileTimeFromUnix(c.UnixSeconds, 0), date, time), c.Holds)
            << c.UnixSeconds;
    }
    sys::FileTime local;
    EXPECT_FALSE(sys::DosDateTimeToFileTime(static_cast<uint16_t>((24 << 9) | (13 << 5) | 1), 0, local)) << "month 13";
    EXPECT_FALSE(sys::DosDateTimeToFileTime(static_cast<uint16_t>((24 << 9) | (2 << 5) | 30), 0, local)) << "Feb 30";
    EXPECT_FALSE(sys::DosDateTimeToFileTime(static_cast<uint16_t>((24 << 9) | (1 << 5) | 1), 24 << 11, local));
    ASSERT_TRUE(sys::DosDateTimeToFileTime(static_cast<uint16_t>((24 << 9) | (6 << 5) | 15), (13 << 11) | (45 << 5) | 15,
                                           local));
    EXPECT_EQ(sys::FileTimeToUnixSeconds(local), 1087307130);  // 2004-06-15 13:45:30 as local ticks
}

TEST(Paths, DriveLettersAndBothDelimiters) {
    EXPECT_EQ(sys::ExtractFilePath("C:\\a\\b.txt"), "C:\\a\\");
    EXPECT_EQ(sys::ExtractFilePath("C:/a/b.txt"), "C:/a/");
    EXPECT_EQ(sys::ExtractFilePath("C:b.txt"), "C:");
    EXPECT_EQ(sys::ExtractFileName("C:\\a/b.txt"), "b.txt");
    EXPECT_EQ(sys::ExtractFileName("C:b.txt"), "b.txt");
    EXPECT_EQ(sys::ExtractFileDir("C:\\a\\b.txt"), "C:\\a");
    EXPECT_EQ(sys::ExtractFileDir("C:\\b.txt"), "C:\\");
    EXPECT_EQ(sys::ExtractFileDir("b.txt"), ".");
    EXPECT_EQ(sys::JoinPath("C:\\a", "b.txt"), "C:\\a\\b.txt");
    EXPECT_EQ(sys::JoinPath("C:\\a/", "b.txt"), "C:\\a/b.txt");
    EXPECT_EQ(sys::IncludeTrailingPathDelimiter("C:\\a"), "C:\\a\\");
    EXPECT_TRUE(sys::EndsWithPathDelimiter("C:\\a/"));
    EXPECT_EQ(sys::ExpandFileName("C:\\a\\.\\b\\..\\c.txt"), "C:\\a\\c.txt");
    EXPECT_EQ(sys::ExpandFileName("C:/a/b.txt"), "C:\\a\\b.txt");
}

// A drive alone is that drive's current folder, never its root: a name
// joins it without a delimiter, and its full path is the system's.
TEST(Paths, ADriveAloneIsItsCurrentFolder) {
    TempDir dir;
    wchar_t before[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, before), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(testutil::WideOf(dir.Path()).c_str()));
    const std::string drive = dir.Path().substr(0, 2);
    ASSERT_EQ(drive[1], ':');
    EXPECT_EQ(sys::IncludeTrailingPathDelimiter(drive), drive);
    EXPECT_EQ(sys::JoinPath(drive, "a.txt"), drive + "a.txt");
    // Windows gives the folder without its last "\\", Wine with it.
    EXPECT_EQ(sys::IncludeTrailingPathDelimiter(sys::ExpandFileName(drive)), dir.Path() + "\\");
    EXPECT_EQ(sys::ExpandFileName(sys::JoinPath(drive, "a.txt")), dir.Path() + "\\a.txt");
    testutil::WriteFile(dir / "a.txt", "x");
    EXPECT_TRUE(sys::FileExists(sys::JoinPath(drive, "a.txt")));
    std::vector<TListedFile> files;
    ASSERT_TRUE(ListFolder(drive, "*.*", files));
    ASSERT_EQ(files.size(), 1u) << "the current folder's files, not the root's";
    EXPECT_EQ(files[0].Name, "a.txt");
    // Another drive's current folder, as the command prompt keeps it.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"=Y:", L"Y:\\some\\folder"));
    EXPECT_EQ(sys::IncludeTrailingPathDelimiter(sys::ExpandFileName("Y:")), "Y:\\some\\folder\\");
    EXPECT_EQ(sys::ExpandFileName("Y:b.txt"), "Y:\\some\\folder\\b.txt");
    ::SetEnvironmentVariableW(L"=Y:", nullptr);
    ::SetCurrentDirectoryW(before);
}

// Times a FILETIME cannot stand for: 0 (1601-01-01 00:00:00) means "leave
// it" to SetFileTime, and earlier ones have none. Refused as a time the
// file system cannot hold, and the file keeps its time.
TEST(Times, AtOrBefore1601AreRefusedAndTheFileKeepsItsTime) {
    TempDir dir;
    const std::string file = testutil::WriteFile(dir / "f.txt", "x");
    testutil::SetMtime(file, 1262401446);
    constexpr int64_t k1601 = -11644473600;
    struct TCase {
        TExactTime Time;
        bool Taken;
    } cases[] = {
        {{k1601, 0}, false},            // FILETIME 0
        {{k1601 - 1, 0}, false},        // 1600-12-31 23:59:59
        {{-62135596800, 0}, false},     // 0001-01-01
        {{k1601, 100}, true},           // the first tick
        {{INT64_MAX / 2, 0}, false},    // past any FILETIME
    };
    sys::TTimeSetter setter{std::string()};
    const sys::TOwnerTimeSetter owner{std::string()};
    for (const TCase& c : cases) {
        testutil::SetMtime(file, 1262401446);
        const sys::TSetTimeResult result = setter.Set(file, &c.Time);
        int error = 0;
        const bool ownerSet = owner.Set(file, c.Time, error);
        if (c.Taken) {
            EXPECT_EQ(result, sys::TSetTimeResult::Done) << c.Time.Seconds;
            EXPECT_TRUE(ownerSet) << c.Time.Seconds;
            continue;
        }
        EXPECT_EQ(result, sys::TSetTimeResult::CannotSet) << c.Time.Seconds;
        EXPECT_EQ(sys::GetLastError(), ERANGE) << c.Time.Seconds;
        EXPECT_FALSE(ownerSet) << c.Time.Seconds;
        EXPECT_EQ(error, ERANGE) << c.Time.Seconds;
        EXPECT_EQ(testutil::GetMtime(file), 1262401446) << c.Time.Seconds;
    }
}

// Names on a volume that ignores case: the system's rule, beyond A to Z.
TEST(Names, TheSameNameInAnotherCase) {
    struct TCase {
        const char* A;
        const char* B;
        bool Same;
    } cases[] = {
        {"list.fa", "LIST.FA", true},
        {"caf\xC3\xA9.fa", "CAF\xC3\x89.FA", true},
        {"\xCE\xBB\xCE\xAF\xCF\x83\xCF\x84\xCE\xB1.fa", "\xCE\x9B\xCE\x8A\xCE\xA3\xCE\xA4\xCE\x91.fa", true},  // λίστα, ΛΊΣΤΑ
        {"list.fa", "list.fb", false},
        {"list.fa", "list.fa ", false},
    };
    for (const TCase& c : cases) EXPECT_EQ(sys::SameNameIgnoringCase(c.A, c.B), c.Same) << c.A << " " << c.B;
}

// Text goes to a console as UTF-16, which shows every name whatever the
// console's code page; to a file or a pipe as the UTF-8 bytes.
TEST(Console, WideToAConsoleAndBytesElsewhere) {
    const std::string text = "\xCE\x95\xCE\xBB \xE4\xB8\xAD \xF0\x9F\x98\x80 caf\xC3\xA9";
    TempDir dir;
    std::FILE* file = _wfopen(testutil::WideOf(dir / "out.txt").c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(sys::TextPathOf(file), sys::TTextPath::Bytes);
    EXPECT_FALSE(sys::IsTerminal(file));
    EXPECT_FALSE(sys::EnableTerminalEscapes(file));
    sys::WriteText(file, text);
    std::fclose(file);
    EXPECT_EQ(testutil::ReadFile(dir / "out.txt"), text);

    // A pipe, as another program reads the output.
    int ends[2];
    ASSERT_EQ(::_pipe(ends, 4096, _O_BINARY), 0);
    std::FILE* pipe = ::_fdopen(ends[1], "wb");
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(sys::TextPathOf(pipe), sys::TTextPath::Bytes);
    sys::WriteText(pipe, text);
    std::fclose(pipe);
    std::string got(text.size() + 8, '\0');
    const int length = ::_read(ends[0], got.data(), static_cast<unsigned>(got.size()));
    ::_close(ends[0]);
    EXPECT_EQ(got.substr(0, length > 0 ? static_cast<size_t>(length) : 0), text);

    std::FILE* nul = _wfopen(L"NUL", L"wb");
    ASSERT_NE(nul, nullptr);
    EXPECT_EQ(sys::TextPathOf(nul), sys::TTextPath::Bytes) << "NUL is a device, not a console";
    std::fclose(nul);

    // A console of our own, where Wine can give one.
    if (!::AllocConsole() && ::GetLastError() != ERROR_ACCESS_DENIED)
        GTEST_SKIP() << "no console to be had: error " << ::GetLastError();
    const HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console output to open: error " << ::GetLastError();
    std::FILE* console = ::_fdopen(::_open_osfhandle(reinterpret_cast<intptr_t>(output), _O_WRONLY), "w");
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(sys::TextPathOf(console), sys::TTextPath::Wide);
    EXPECT_TRUE(sys::IsTerminal(console));
    const HANDLE screen = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(console)));
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(screen, &info));
    sys::WriteText(console, text + "\n");
    std::wstring shown(16, L'\0');
    DWORD read = 0;
    ASSERT_TRUE(::ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()),
                                              COORD{0, info.dwCursorPosition.Y}, &read));
    shown.resize(read);
    EXPECT_EQ(testutil::Utf8Of(shown).substr(0, text.size()), text);
    std::fclose(console);
    ::FreeConsole();
}

TEST(Settings, ThroughTheProfileFunctions) {
    TempDir dir;
    const std::string path = testutil::WriteFile(dir / "KelmidApps.ini",
                                                 "; a comment kept\r\n[Other]\r\nKeep=1\r\n[Zorvane]\r\nLeft=5\r\n");
    sys::TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("zorvane", "LEFT", 0), 5) << "names without regard to case";
    EXPECT_EQ(ini.ReadString("Zorvane", "Missing", "dflt"), "dflt");
    ini.BeginUpdate();
    ini.WriteInteger("Zorvane", "Left", 7);
    ini.WriteString("Zorvane", "Bad", "two\r\nlines");
    ini.WriteString("Zorvane", "Folder", "C:\\data");
    EXPECT_EQ(testutil::ErrorOf([&] { ini.EndUpdate(); }), "Unable to write to " + path);
    EXPECT_EQ(ini.ReadInteger("Zorvane", "Left", 0), 7) << "the other keys of the step are written";
    EXPECT_EQ(ini.ReadString("Zorvane", "Folder", ""), "C:\\data");
    EXPECT_EQ(ini.ReadString("Zorvane", "Bad", "none"), "none");
    EXPECT_EQ(ini.ReadString("Other", "Keep", ""), "1");
    EXPECT_NE(testutil::ReadFile(path).find("; a comment kept"), std::string::npos);
    ini.EraseSection("Zorvane");
    EXPECT_EQ(ini.ReadString("Zorvane", "Left", "gone"), "gone");
    EXPECT_EQ(ini.ReadString("Other", "Keep", ""), "1");

    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string before = testutil::ReadFile(path);
    EXPECT_EQ(testutil::ErrorOf([&] { ini.WriteString("Zorvane", "Left", "9"); }), "Unable to write to " + path);
    EXPECT_EQ(testutil::ReadFile(path), before);
}

TEST(Replacement, ReplacesWholeLeavesNothingBesideAndRefusesAFolder) {
    TempDir dir;
    const std::string target = testutil::WriteFile(dir / "list.fa", "old");
    EXPECT_EQ(sys::ReplaceFile(target, "new text"), sys::TReplaceFailure::None);
    EXPECT_EQ(testutil::ReadFile(target), "new text");
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((dir.Path() + "\\*.tmp").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a temporary file was left: " << found.cFileName;
    if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
    EXPECT_EQ(sys::ReplaceFile(dir.Path(), "x"), sys::TReplaceFailure::Create);
    EXPECT_EQ(sys::GetLastError(), EISDIR);
    // Held by another program (no sharing): the old file stays whole.
    HANDLE held = ::CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_NE(sys::ReplaceFile(target, "lost"), sys::TReplaceFailure::None);
    ::CloseHandle(held);
    EXPECT_EQ(testutil::ReadFile(target), "new text");
}

TEST(ListFiles, ALoadSharesOnlyWithReadersAndTheListIsWrittenWhole) {
    TempDir dir;
    const std::string list = dir / "list.fa";
    sys::TStringList records;
    records.Add("a.txt,32,818900399");
    WriteListFile(list, "Zorvane 1.0", records);
    EXPECT_EQ(testutil::ReadFile(list),
              "// This file is generated by Zorvane 1.0.\r\n// Do not edit!\r\n\r\na.txt,32,818900399\r\n");
    {
        // Another program reading it: loading goes on beside it.
        HANDLE reader = ::CreateFileA(list.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        TSavedList saved;
        EXPECT_EQ(testutil::ErrorOf([&] { saved.LoadFromFile(list); }), "<no error>");
        ::CloseHandle(reader);
    }
    // Another program writing it, sharing reads: the load refuses, as it
    // shares reading only.
    HANDLE writer = ::CreateFileA(list.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    TSavedList saved;
    const std::string error = testutil::ErrorOf([&] { saved.LoadFromFile(list); });
    ::CloseHandle(writer);
    EXPECT_EQ(error, "Cannot open file \"" + sys::ExpandFileName(list) +
                         "\". The process cannot access the file because it is being used by another process");
}

TEST(Settings, TheFileIsInTheWindowsFolder) {
    // Wine and Windows both set windir.
    const char* windir = std::getenv("windir");
    ASSERT_NE(windir, nullptr);
    InitKelmidApps();
    EXPECT_EQ(IniFileName, sys::IncludeTrailingPathDelimiter(windir) + "KelmidApps.ini");
    EXPECT_EQ(ComputeIniFileName("C:\\WINDOWS", ""), "C:\\WINDOWS\\KelmidApps.ini");
    EXPECT_EQ(ComputeIniFileName("C:\\WINDOWS\\", ""), "C:\\WINDOWS\\KelmidApps.ini");
    FinalizeKelmidApps();
}

TEST(EntryKinds, FilesFoldersAndDevices) {
    TempDir dir;
    const std::string file = testutil::WriteFile(dir / "f.txt", "x");
    EXPECT_EQ(sys::EntryKind(file), sys::TEntryKind::Regular);
    EXPECT_EQ(sys::EntryKind(dir.Path()), sys::TEntryKind::Folder);
    EXPECT_EQ(sys::EntryKind(dir / "missing"), sys::TEntryKind::Missing);
    EXPECT_EQ(sys::GetLastError(), ENOENT);
    EXPECT_TRUE(sys::SameFile(file, dir.Path() + "/f.txt"));
    EXPECT_FALSE(sys::SameFile(file, testutil::WriteFile(dir / "g.txt", "x")));
    // A device is never opened as a list file.
    EXPECT_FALSE(sys::TFileHandle::OpenShareRead("NUL").IsValid());
}

}  // namespace
