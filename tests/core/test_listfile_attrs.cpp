// Which attribute words refuse replacing an existing list file.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include "ListFile.h"
#include "TestUtil.h"
#include "sys/Classes.h"
#include "sys/FileAttributes.h"

using testutil::ErrorOf;
using testutil::TempDir;

namespace {

sys::TStringList OneRecord() {
    sys::TStringList records;
    records.Add("a,32,1");
    return records;
}

// Tries a real write, as support depends on the file system holding path; flags 0 let it succeed
// again on a file already probed.
bool XattrsHere(const std::string& path) { return ::setxattr(path.c_str(), "user.probe", "1", 1, 0) == 0; }

}  // namespace

TEST(ListFileTarget, ADotNameAloneDoesNotRefuse) {
    // The hidden a name beginning with "." reads as is no stored bit: the
    // list file can be written again and again.
    TempDir dir;
    const std::string path = dir / ".list.fa";
    WriteListFile(path, "T", OneRecord());
    // Confirms the name alone makes the file read as hidden, otherwise the second write would
    // prove nothing.
    ASSERT_EQ(sys::GetFileAttributes(path) & sys::FILE_ATTRIBUTE_HIDDEN, sys::FILE_ATTRIBUTE_HIDDEN);
    WriteListFile(path, "T", OneRecord());
    if (XattrsHere(path)) {
        // Stores a word without the hidden bit (0x02) on the dot file; the third write must pass
        // too.
        ASSERT_TRUE(sys::SetFileAttributes(path, 0x20));
        WriteListFile(path, "T", OneRecord());
    }
    EXPECT_NE(testutil::ReadFile(path).find("a,32,1"), std::string::npos);
}

TEST(ListFileTarget, StoredBitsRefuseAndSayWhy) {
    TempDir dir;
    // The probe lies in the same folder as the cases, so its answer holds for their files.
    const std::string probe = testutil::WriteFile(dir / "probe", "");
    const bool xattrs = XattrsHere(probe);
    const struct {
        const char* Name;
        // Bits add up: 0x27 is 0x20 + 0x01 + 0x02 + 0x04, hence read-only, hidden and system in
        // one reason. For .ro.fa, 0x21 names read-only only, the dot adding nothing.
        uint32_t Word;
        const char* Reason;
        // False for the read-only rows, which run even where extended attributes are refused.
        bool NeedsXattrs;
    } cases[] = {
        {"ro.fa", 0x21, "Access is denied: the file is marked read-only", false},
        {".ro.fa", 0x21, "Access is denied: the file is marked read-only", false},
        {".hidden.fa", 0x22, "Access is denied: the file is marked hidden", true},
        {"sys.fa", 0x24, "Access is denied: the file is marked system", true},
        {"all.fa", 0x27, "Access is denied: the file is marked read-only, hidden and system", true},
    };
    for (const auto& c : cases) {
        // Leaves out just this row; the others still run.
        if (c.NeedsXattrs && !xattrs) continue;
        const std::string path = testutil::WriteFile(dir / c.Name, "keep");
        ASSERT_TRUE(sys::SetFileAttributes(path, c.Word)) << c.Name;
        EXPECT_EQ(ErrorOf([&] { WriteListFile(path, "T", OneRecord()); }),
                  "Cannot create file \"" + path + "\". " + c.Reason);
        // The refusal must come before the file is emptied or replaced, so the old content
        // survives.
        EXPECT_EQ(testutil::ReadFile(path), "keep");
    }
}
