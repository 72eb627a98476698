// The folder scan on Linux: fstatat and extended-attribute reads relative
// to the folder, and through io_uring a batch's looks in one submission and
// its files' words in a second.
#include "sys/FolderScan.h"

#include "sys/FileAttrCalls.h"
#include "sys/Masks.h"
#include "sys/SysUtils.h"
#include "sys/posix/IoRing.h"
#include "sys/posix/WordStore.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sys {

using namespace detail;

TFolderHandle::TFolderHandle(const std::string& folder) : FPath(folder) {
    // O_PATH: searching the folder is enough, as for a path through it.
    FFd = ::open(folder.empty() ? "/" : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0) FError = errno;
    FValid = FFd >= 0;
}

TFolderHandle::TFolderHandle(const TFolderHandle& parent, const std::string& name)
    : FPath(JoinPath(parent.Path(), name)) {
    if (!parent.IsValid()) {
        FError = parent.Error() != 0 ? parent.Error() : EBADF;
        return;
    }
    // One part only, never through a link: what the name holds now is what
    // is entered, whatever it held when the folder was listed.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        FError = EINVAL;
        return;
    }
    FFd = ::openat(parent.Fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    FValid = FFd >= 0;
    if (FValid) return;
    FError = errno;
    struct stat st {};
    if (FError == ENOTDIR && ::fstatat(parent.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        FError = ELOOP;
}

TFolderHandle::~TFolderHandle() {
    if (FFd >= 0) ::close(FFd);
}

namespace {

TEntryType TypeOfMode(mode_t mode) {
    return S_ISREG(mode) ? TEntryType::File : S_ISDIR(mode) ? TEntryType::Folder : S_ISLNK(mode) ? TEntryType::Link
                                                                                               : TEntryType::Other;
}

std::string ProcPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

TEntryHandle::TEntryHandle(const TFolderHandle& folder, const std::string& name) {
    FDotName = IsDotName(name.data(), name.size());
    if (!folder.IsValid()) {
        FError = folder.Error() != 0 ? folder.Error() : EBADF;
        return;
    }
    if (name.empty() || name.find('/') != std::string::npos) {
        FError = EINVAL;
        return;
    }
    // O_PATH with O_NOFOLLOW holds a link as the link itself: it is told
    // apart below and never acted on.
    FFd = ::openat(folder.Fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (FFd < 0) {
        FError = errno;
        return;
    }
    struct stat st {};
    if (::fstat(FFd, &st) != 0) {
        FError = errno;
        return;
    }
    FType = TypeOfMode(st.st_mode);
    FAccess = ProcPathOf(FFd);
}

TEntryHandle::TEntryHandle(const TFolderHandle& folder) {
    FDotName = PathHasDotName(folder.Path());
    if (!folder.IsValid()) {
        FError = folder.Error() != 0 ? folder.Error() : EBADF;
        return;
    }
    FFd = ::fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0);
    if (FFd < 0) {
        FError = errno;
        return;
    }
    FType = TEntryType::Folder;
    FAccess = ProcPathOf(FFd);
}

TEntryHandle::~TEntryHandle() {
    if (FFd >= 0) ::close(FFd);
}

namespace {

// answers: reads of the word made ahead, taken in place of the same calls.
void FillState(int dir, const char* name, const std::string& path, const struct stat& st, TFileState& state,
               const TXattrAnswer* answers = nullptr, size_t answerCount = 0, bool noFollow = false) {
    state.Mode = static_cast<uint32_t>(st.st_mode);
    state.LastWrite = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    state.LastWriteExact = {static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)};
    // A stored word that cannot be read is this entry's failure, never the default.
    uint32_t word = 0;
    TPlace place = dir >= 0 ? TPlace(dir, name) : TPlace(path.c_str());
    place.Answers = answers;
    place.AnswerCount = answerCount;
    place.NoFollow = noFollow;
    if (ReadWordOf(place, PathHasDotName(path), st, word, &state.OddWord)) {
        state.Attr = word;
        state.Error = 0;
    } else {
        state.Attr = INVALID_FILE_ATTRIBUTES;
        state.Error = GetLastError();
    }
}

bool StatAt(int dir, const char* name, const std::string& path, struct stat& st) {
    return (dir >= 0 ? ::fstatat(dir, name, &st, 0) : ::stat(path.c_str(), &st)) == 0;
}

}  // namespace

void GetFileStateAt(int dir, const std::string& name, const std::string& path, TFileState& state) {
    struct stat st {};
    if (!StatAt(dir, name.c_str(), path, st)) {
        state = TFileState{};
        state.Error = errno;
        return;
    }
    FillState(dir, name.c_str(), path, st, state);
}

void GetFileState(const TEntryHandle& entry, TFileState& state) {
    state = TFileState{};
    if (entry.Type() == TEntryType::Gone) {
        state.Error = entry.Error();
        return;
    }
    if (entry.Type() == TEntryType::Link) {
        state.Error = ELOOP;
        return;
    }
    struct stat st {};
    if (::fstat(entry.Fd(), &st) != 0) {
        state.Error = errno;
        return;
    }
    state.Mode = static_cast<uint32_t>(st.st_mode);
    state.LastWrite = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    state.LastWriteExact = {static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)};
    uint32_t word = 0;
    if (ReadWordOf(TPlace(entry.Access().c_str()), entry.DotName(), st, word, &state.OddWord)) {
        state.Attr = word;
    } else {
        state.Error = GetLastError();
    }
}

struct TFolderScan::Impl {
    DIR* Dir = nullptr;
    std::string Prefix;       // the properties folder with its delimiter
    std::string PropsFolder;
    int PropsFd = -1;         // the search's own handle, or one of its own
    bool OwnPropsFd = false;
    bool NoFollow = false;    // a walk of a tree: nothing is read through a link
    TMaskMatcher Mask;
    // Rings of ExamineBatch: a call takes one to itself and gives it back.
    std::mutex RingsLock;
    std::vector<std::unique_ptr<TRing>> Rings;
    std::atomic<bool> NoRing{false};  // refused once: not asked again

    ~Impl() {
        if (OwnPropsFd && PropsFd >= 0) ::close(PropsFd);
        if (Dir) ::closedir(Dir);
    }
};

// Null, with the last error set, where the folder could not be opened or read.
std::unique_ptr<TFolderScan::Impl> TFolderScan::ListingOf(int fd) {
    if (fd < 0) {
        SetLastError(errno);
        return nullptr;
    }
    auto impl = std::make_unique<TFolderScan::Impl>();
    impl->Dir = ::fdopendir(fd);
    if (!impl->Dir) {
        SetLastError(errno);
        ::close(fd);
        return nullptr;
    }
    return impl;
}

TFolderScan::TFolderScan() = default;
TFolderScan::~TFolderScan() = default;

bool TFolderScan::Open(const std::string& pattern, const std::string& propsFolder) {
    FImpl.reset();
    std::string folder;  // with its trailing delimiter, or empty for the current folder
    std::string mask;
    SplitPattern(pattern, folder, mask);
    if (mask.empty()) {
        SetLastError(ENOENT);
        return false;
    }
    auto impl = ListingOf(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!impl) return false;
    const int fd = ::dirfd(impl->Dir);
    impl->PropsFolder = propsFolder;
    impl->Prefix = IncludeTrailingPathDelimiter(propsFolder);
    if (impl->Prefix == folder) {
        impl->PropsFd = fd;
    } else {
        // A mask with a folder part: names from there, properties from here.
        impl->PropsFd = ::open(propsFolder.empty() ? "/" : propsFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        impl->OwnPropsFd = true;
    }
    impl->Mask.Compile(mask);
    FImpl = std::move(impl);
    return true;
}

bool TFolderScan::Open(const TFolderHandle& folder, const std::string& mask) {
    FImpl.reset();
    if (mask.empty() || !folder.IsValid()) {
        SetLastError(folder.IsValid() ? ENOENT : folder.Error());
        return false;
    }
    auto impl = ListingOf(::openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!impl) return false;
    impl->PropsFolder = folder.Path();
    impl->Prefix = IncludeTrailingPathDelimiter(folder.Path());
    impl->PropsFd = ::dirfd(impl->Dir);
    impl->NoFollow = true;
    impl->Mask.Compile(mask);
    FImpl = std::move(impl);
    return true;
}

const std::string& TFolderScan::PropsFolder() const { return FImpl->PropsFolder; }

bool TFolderScan::Next(TScanName& entry) {
    if (!FImpl) return false;
    Impl& s = *FImpl;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(s.Dir);
        if (!e) return false;
        const size_t len = std::strlen(e->d_name);
        if (!s.Mask.Matches(e->d_name, len)) continue;
        entry.Name.assign(e->d_name, len);
        entry.Type = e->d_type;
        return true;
    }
}

namespace {

// A link that leads nowhere, or round in a circle, is no file: the entry
// whose look failed with error, asked again without following it where
// the folder did not tell its type.
bool IsBrokenLink(int searchFd, const TScanName& entry, int error) {
    if (error != ENOENT && error != ELOOP && error != ENOTDIR) return false;
    if (entry.Type == DT_LNK) return true;
    struct stat link {};
    return entry.Type == DT_UNKNOWN && ::fstatat(searchFd, entry.Name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(link.st_mode);
}

}  // namespace

TScanKind TFolderScan::Examine(const TScanName& entry, TFileState& state, const std::string& path) const {
    const Impl& s = *FImpl;
    switch (entry.Type) {
    case DT_DIR:
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK: return TScanKind::Skip;  // told by the folder itself: no call needed
    default: break;
    }
    const char* name = entry.Name.c_str();
    const int searchFd = ::dirfd(s.Dir);
    struct stat st {};
    if (s.NoFollow) {
        // The entry itself: a link now (swapped in since the folder named
        // it) or anything but a regular file is no file of the walk.
        if (::fstatat(searchFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            state = TFileState{};
            state.Error = errno;
            return TScanKind::File;
        }
        if (!S_ISREG(st.st_mode)) return TScanKind::Skip;
        // Read relative to the folder: the bare name is path enough (it
        // tells a dot name as the full path would).
        FillState(searchFd, name, entry.Name, st, state, nullptr, 0, true);
        return TScanKind::File;
    }
    thread_local std::string joined;
    const std::string* full = &path;
    if (path.empty()) {
        joined.assign(s.Prefix);
        joined.append(entry.Name);
        full = &joined;
    }
    if (::fstatat(searchFd, name, &st, 0) != 0) {
        const int error = errno;
        if (IsBrokenLink(searchFd, entry, error)) return TScanKind::Skip;
        // Gone since the folder named it, or out of reach: its properties
        // are read as the file routines would read them, and fail there.
        if (s.OwnPropsFd) {
            GetFileStateAt(s.PropsFd, entry.Name, *full, state);
        } else {
            state = TFileState{};
            state.Error = error;
        }
        return TScanKind::File;
    }
    if (!S_ISREG(st.st_mode)) return TScanKind::Skip;
    if (s.OwnPropsFd)
        GetFileStateAt(s.PropsFd, entry.Name, *full, state);
    else
        FillState(s.PropsFd, name, *full, st, state);
    return TScanKind::File;
}

namespace detail {

bool& ScanBatching() {
    static bool on = true;
    return on;
}

}  // namespace detail

namespace {

constexpr unsigned kScanRingEntries = 256;

// Entries the folder itself tells are no file: no call needed.
bool ToldNoFile(unsigned char type) {
    return type == DT_DIR || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

// A read of the word by path made ahead stands for the same read relative
// to the folder only where that could not have answered otherwise: a
// value, nothing stored, not supported, or a value longer than the buffer.
// Anything else (a path too long, a step of it out of reach, a file that
// refuses it) is read again in its turn.
bool AnswerStands(int result) { return result >= 0 || result == -ERANGE || IsNothingStored(-result); }

// One entry of ExamineBatch.
struct TScanSlot {
    size_t Entry = 0;
    int LookResult = 1;  // statx's result; 1 while none came
    struct statx Stx {};
    struct stat St {};
    size_t PathAt = 0;  // the full path, in the batch's path text
    char Dos[kDosReadSize];
    uint32_t Ntfs = 0;
    TXattrAnswer Answers[2];
    size_t AnswerCount = 0;
};

}  // namespace

bool TFolderScan::ExamineBatch(const TScanName* entries, size_t count, TScanKind* kinds, TFileState* states) const {
    Impl& s = *FImpl;
    std::unique_ptr<TRing> ring;
    // A mask with a folder part reads the state from another folder than
    // the one it looks in: that rare case goes one by one.
    if (count > 0 && !s.OwnPropsFd && detail::ScanBatching() && !s.NoRing.load(std::memory_order_relaxed)) {
        {
            std::lock_guard<std::mutex> lock(s.RingsLock);
            if (!s.Rings.empty()) {
                ring = std::move(s.Rings.back());
                s.Rings.pop_back();
            }
        }
        if (!ring) {
            ring = std::make_unique<TRing>();
            if (IoUringTurnedOff() || !ring->Start(kScanRingEntries, {IORING_OP_STATX, IORING_OP_GETXATTR})) {
                s.NoRing.store(true, std::memory_order_relaxed);
                ring.reset();
            }
        }
    }
    static const std::string noPath;
    if (!ring) {
        for (size_t i = 0; i < count; ++i) kinds[i] = Examine(entries[i], states[i], noPath);
        return false;
    }
    bool ringSound = true;

    // Every entry the folder does not tell is looked at, in one submission.
    std::vector<TScanSlot> slots;
    slots.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (ToldNoFile(entries[i].Type)) {
            kinds[i] = TScanKind::Skip;
            continue;
        }
        slots.emplace_back();
        slots.back().Entry = i;
    }
    const int searchFd = ::dirfd(s.Dir);
    ringSound = ring->Run(
        slots.size(),
        [&](size_t k, io_uring_sqe* sqe) {
            // What fstatat asks: links followed (in a tree, not), the basic
            // fields, synced as stat is.
            ::io_uring_prep_statx(sqe, searchFd, entries[slots[k].Entry].Name.c_str(),
                                  AT_STATX_SYNC_AS_STAT | (s.NoFollow ? AT_SYMLINK_NOFOLLOW : 0), STATX_BASIC_STATS,
                                  &slots[k].Stx);
        },
        [&](size_t k, int res) { slots[k].LookResult = res; });

    // The regular files' words are read, by full path, in a second one.
    std::string paths;
    std::vector<TScanSlot*> regular;
    for (TScanSlot& slot : slots) {
        if (slot.LookResult != 0) continue;
        StatFromStatx(slot.Stx, slot.St);
        if (!S_ISREG(slot.St.st_mode)) continue;
        regular.push_back(&slot);
    }
    // A replaced call (tests) is always made as a call. The reads go by
    // path, which follows a link swapped in meanwhile: a walk of a tree
    // reads each word relative to the folder in its turn instead.
    if (ringSound && !regular.empty() && !s.NoFollow && detail::AttrCalls().GetXattr == detail::RealGetXattr) {
        size_t length = 0;
        for (const TScanSlot* slot : regular) length += s.Prefix.size() + entries[slot->Entry].Name.size() + 1;
        paths.reserve(length);
        for (TScanSlot* slot : regular) {
            slot->PathAt = paths.size();
            paths += s.Prefix;
            paths += entries[slot->Entry].Name;
            paths += '\0';
        }
        struct TRead {
            TScanSlot* Slot;
            bool Ntfs;
        };
        std::vector<TRead> reads;
        reads.reserve(regular.size());
        for (TScanSlot* slot : regular) {
            if (MayHoldNtfsWord(slot->St)) reads.push_back({slot, true});
            reads.push_back({slot, false});
        }
        ringSound = ring->Run(
            reads.size(),
            [&](size_t k, io_uring_sqe* sqe) {
                TScanSlot& slot = *reads[k].Slot;
                const char* path = paths.c_str() + slot.PathAt;
                if (reads[k].Ntfs)
                    ::io_uring_prep_getxattr(sqe, NtfsAttribName, reinterpret_cast<char*>(&slot.Ntfs), path,
                                             sizeof slot.Ntfs);
                else
                    ::io_uring_prep_getxattr(sqe, DosAttribName, slot.Dos, path, sizeof slot.Dos);
            },
            [&](size_t k, int res) {
                if (!AnswerStands(res)) return;
                TScanSlot& slot = *reads[k].Slot;
                TXattrAnswer& a = slot.Answers[slot.AnswerCount++];
                a.Name = reads[k].Ntfs ? NtfsAttribName : DosAttribName;
                a.Size = reads[k].Ntfs ? sizeof slot.Ntfs : sizeof slot.Dos;
                a.Data = reads[k].Ntfs ? static_cast<const void*>(&slot.Ntfs) : static_cast<const void*>(slot.Dos);
                a.Result = res;
                a.Error = res < 0 ? -res : 0;
            });
    }

    // Each entry decided as Examine decides it, in its turn.
    std::string full;
    for (TScanSlot& slot : slots) {
        const size_t i = slot.Entry;
        const TScanName& entry = entries[i];
        if (slot.LookResult > 0) {
            kinds[i] = Examine(entry, states[i], noPath);
            continue;
        }
        if (slot.LookResult < 0) {
            const int error = -slot.LookResult;
            if (IsBrokenLink(searchFd, entry, error)) {
                kinds[i] = TScanKind::Skip;
            } else {
                states[i] = TFileState{};
                states[i].Error = error;
                kinds[i] = TScanKind::File;
            }
            continue;
        }
        if (!S_ISREG(slot.St.st_mode)) {
            kinds[i] = TScanKind::Skip;
            continue;
        }
        full.assign(s.Prefix);
        full.append(entry.Name);
        FillState(s.PropsFd, entry.Name.c_str(), full, slot.St, states[i], slot.Answers, slot.AnswerCount, s.NoFollow);
        kinds[i] = TScanKind::File;
    }

    // A ring that failed may still hold work: it is not used again.
    if (ringSound) {
        std::lock_guard<std::mutex> lock(s.RingsLock);
        s.Rings.push_back(std::move(ring));
    }
    return true;
}

TEntryType TFolderScan::TypeOf(const TScanName& entry) const {
    mode_t mode = 0;
    switch (entry.Type) {
    case DT_REG: return TEntryType::File;
    case DT_DIR: return TEntryType::Folder;
    case DT_LNK: return TEntryType::Link;
    case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(::dirfd(FImpl->Dir), entry.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return TEntryType::Gone;
        mode = st.st_mode;
        break;
    }
    default: return TEntryType::Other;
    }
    return S_ISREG(mode) ? TEntryType::File : S_ISDIR(mode) ? TEntryType::Folder : S_ISLNK(mode) ? TEntryType::Link
                                                                                                 : TEntryType::Other;
}

}  // namespace sys
