// The Windows side of the platform layer, where it can go wrong in ways
// the shared tests do not see: the share modes, the read-only refusal of
// the age step (Wine running as root opens a read-only file for writing
// unless asked), names the ANSI code page cannot hold, the DOS date range,
// paths with drive letters and both delimiters, the word sort and the
// profile functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FileProps.h"
#include "FolderListing.h"
#include "ListFile.h"
#include "UKelmidApps.h"
#include "TestUtil.h"
#include "sys/Collation.h"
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
constexpr int kNameNotInCodePage = sys::ERROR_NAME_NOT_IN_CODE_PAGE;

// After our headers: its macros would rename their constants.
#include <windows.h>
#undef ReplaceFile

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

// A file whose name is given in UTF-16, as another program would make it.
std::string MakeWideNamed(const TempDir& dir, const std::wstring& name) {
    const int size = ::MultiByteToWideChar(CP_ACP, 0, dir.Path().c_str(), -1, nullptr, 0);
    std::wstring folder(static_cast<size_t>(size - 1), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, dir.Path().c_str(), -1, folder.data(), size);
    const std::wstring path = folder + L"\\" + name;
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
    return dir.Path();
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

TEST(Names, ANameTheCodePageCannotHoldEndsTheListingWithItsReason) {
    ASSERT_NE(::GetACP(), static_cast<UINT>(CP_UTF8)) << "these tests need a code page other than UTF-8";
    TempDir dir;
    testutil::WriteFile(dir / "a.txt", "x");
    MakeWideNamed(dir, L"b\u4E2D.txt");  // a CJK character, in no Western code page
    std::vector<TListedFile> files;
    const std::string error = testutil::ErrorOf([&] { ListFolder(dir.Path(), "*.txt", files); });
    EXPECT_NE(error.find("the ANSI code page cannot hold"), std::string::npos) << error;
    // Nothing was read under the name with "?" in it.
    for (const TListedFile& f : files) EXPECT_TRUE(f.Name == "a.txt" || !f.Read) << f.Name;

    // The scan says why, rather than reading a file of another name.
    sys::TFolderScan scan;
    ASSERT_TRUE(scan.Open(dir.Path() + "\\b*", dir.Path()));
    sys::TScanName entry;
    ASSERT_TRUE(scan.Next(entry));
    sys::TFileState state;
    EXPECT_EQ(scan.Examine(entry, state, ""), sys::TScanKind::File);
    EXPECT_EQ(state.Attr, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(state.Error, kNameNotInCodePage);
}

TEST(Names, ANameTheCodePageHoldsIsListedInItsBytes) {
    ASSERT_EQ(::GetACP(), 1252u) << "the bytes below are those of code page 1252";
    TempDir dir;
    MakeWideNamed(dir, L"caf\u00E9.txt");
    std::vector<TListedFile> files;
    ASSERT_TRUE(ListFolder(dir.Path(), "*.*", files));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Name, "caf\xE9.txt");
    EXPECT_EQ(GetAttr(sys::JoinPath(dir.Path(), files[0].Name)), FILE_ATTRIBUTE_ARCHIVE);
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

TEST(Paths, ATrailByteOfADoubleByteCharacterIsNoDelimiter) {
    // Code page 932 (Japanese) has trail bytes equal to "\"; the rule must
    // walk characters. Only where the process runs with such a code page.
    if (!::IsDBCSLeadByte(0x95)) GTEST_SKIP() << "code page " << ::GetACP() << " has no double-byte characters";
    EXPECT_FALSE(sys::EndsWithPathDelimiter("C:\\\x95\\"));
    EXPECT_EQ(sys::ExtractFileName("C:\\a\\\x95\\"), "\x95\\");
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
