// Last-write times on Linux: futimens with the access time kept, the
// change read back where the file system may drop it, and for many files
// the looks, opens and word reads done ahead through io_uring.
#include "sys/FileTimes.h"

#include "sys/FileAttrCalls.h"
#include "sys/FileAttributes.h"
#include "sys/FileHandle.h"
#include "sys/FolderScan.h"
#include "sys/SysUtils.h"
#include "sys/posix/IoRing.h"
#include "sys/posix/ShareLocks.h"
#include "sys/posix/WordStore.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sys {

using namespace detail;

namespace {

// Within two seconds of each other, the coarsest step a file system keeps
// (FAT); without overflow for any time (year 9999 in nanoseconds does not
// fit 64 bits).
bool WithinTwoSeconds(const struct timespec& a, const struct timespec& b) {
    const int64_t seconds = static_cast<int64_t>(a.tv_sec) - static_cast<int64_t>(b.tv_sec);
    if (seconds > 3 || seconds < -3) return false;
    const int64_t ns = seconds * 1'000'000'000 + (static_cast<int64_t>(a.tv_nsec) - static_cast<int64_t>(b.tv_nsec));
    return ns > -2'000'000'000 && ns < 2'000'000'000;
}

}  // namespace

bool GetLastWriteTime(const std::string& path, FileTime& time, bool& isDirectory) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        SetLastError(errno);
        return false;
    }
    time = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool TFileHandle::SetLastWriteTime(const FileTime& time) {
    if (FFd < 0) {
        SetLastError(EBADF);
        return false;
    }
    constexpr int64_t TicksPerSecond = 10'000'000;
    int64_t seconds = time.Ticks / TicksPerSecond;
    int64_t remainder = time.Ticks % TicksPerSecond;
    if (remainder < 0) {
        --seconds;
        remainder += TicksPerSecond;
    }
    struct stat st {};
    if (::fstat(FFd, &st) != 0) {
        SetLastError(errno);
        return false;
    }
    // Both times, the access time as it was: some FUSE file systems drop a
    // change that leaves the access time out.
    struct timespec times[2] {};
    times[0] = st.st_atim;
    times[1].tv_sec = static_cast<time_t>(seconds - 11'644'473'600);
    times[1].tv_nsec = static_cast<long>(remainder * 100);
    if (detail::AttrCalls().Futimens(FFd, times) != 0) {
        SetLastError(errno);
        return false;
    }
    // Read back: a file system may accept the change and drop it. Within two
    // seconds counts as taken, the coarsest step a file system keeps (FAT).
    if (::fstat(FFd, &st) != 0) {
        SetLastError(errno);
        return false;
    }
    if (!WithinTwoSeconds(st.st_mtim, times[1])) {
        SetLastError(EOPNOTSUPP);
        return false;
    }
    return true;
}

namespace detail {

bool& TimeSetterBatching() {
    static bool on = true;
    return on;
}

}  // namespace detail

namespace {

// Local file systems of the kernel that keep a time as it is set and hold
// no NTFS word. FUSE (ntfs-3g, bindfs) and anything not named here is read
// back and asked for an NTFS word as before.
bool IsKnownLocalFileSystem(unsigned long type) {
    switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // f2fs
        return true;
    default:
        return false;
    }
}

struct timespec TimespecOf(const TExactTime& time) {
    struct timespec t {};
    t.tv_sec = static_cast<time_t>(time.Seconds);
    t.tv_nsec = static_cast<long>(time.Nanoseconds);
    return t;
}

// Read back: a file system may accept the change and drop it. Within two
// seconds counts as taken, the coarsest step a file system keeps (FAT).
bool TimeTaken(int fd, const struct timespec& wanted) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SetLastError(errno);
        return false;
    }
    if (!WithinTwoSeconds(st.st_mtim, wanted)) {
        SetLastError(EOPNOTSUPP);
        return false;
    }
    return true;
}


// A time beyond what 32 bits hold that did not take was clamped: ERANGE.
bool KeptBeyond32(int fd, const struct timespec& wanted) {
    if (TimeTaken(fd, wanted)) return true;
    if (GetLastError() == EOPNOTSUPP) SetLastError(ERANGE);
    return false;
}

bool IsBeyond32(const struct timespec& t) { return t.tv_sec < INT32_MIN || t.tv_sec > INT32_MAX; }

constexpr int kOpenForTime = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

}  // namespace

struct TTimeSetter::Impl {
    // What is known of a file system once it has been asked.
    struct TDevice {
        dev_t Dev = 0;
        bool ReadBack = true;
        bool NoNtfs = false;
    };
    // One file prepared ahead: each step done ahead is marked, and a step
    // not done (or whose answer could not be had) is made in its turn.
    struct TSlot {
        bool Looked = false;
        int LookError = 0;
        struct stat St {};
        bool Opened = false;
        int Fd = -1;
        int OpenError = 0;
        TXattrAnswer Answers[2];
        size_t AnswerCount = 0;
        char Dos[kDosReadSize];
        uint32_t Ntfs = 0;
        struct statx Stx {};
        // What the handle opened ahead is, read through it, for the check
        // in its turn that it is what was looked at.
        bool Identified = false;
        struct statx Self {};
    };

    std::string Folder;
    bool HeldFolder = false;  // DirFd is a held folder: names are never followed
    std::vector<TDevice> Devices;
    bool TriedRing = false;
    bool HaveRing = false;
    TRing Ring;
    int DirFd = -1;
    std::vector<std::string> Names;
    std::vector<TSlot> Slots;
    bool LeaveSame = false;
    TTimeTolerance SameTolerance;
    // The next batch, prepared by a thread of the setter's own while this
    // one is set; the ring is that thread's meanwhile.
    std::vector<std::string> NextNames;
    std::vector<TSlot> NextSlots;
    bool NextPending = false;
    std::mutex DevicesLock;  // Devices, asked on both threads
    std::thread Helper;
    std::mutex HelperLock;
    std::condition_variable HelperWake;
    std::function<void()> HelperJob;
    bool HelperBusy = false;
    bool HelperStop = false;
    // Files already set whose handle (and lock) goes with the next Release;
    // by file, so a second name of the same file is not refused by our own lock.
    std::vector<int> Held;
    std::map<std::pair<dev_t, ino_t>, size_t> HeldByInode;  // index into Held

    ~Impl() {
        DropNext();
        if (Helper.joinable()) {
            {
                std::lock_guard<std::mutex> hold(HelperLock);
                HelperStop = true;
            }
            HelperWake.notify_all();
            Helper.join();
        }
        CloseAll();
        if (DirFd >= 0) ::close(DirFd);
    }

    void HelperLoop() {
        std::unique_lock<std::mutex> hold(HelperLock);
        for (;;) {
            HelperWake.wait(hold, [this] { return HelperStop || HelperJob; });
            if (HelperStop) return;
            const std::function<void()> job = std::move(HelperJob);
            HelperJob = nullptr;
            hold.unlock();
            job();
            hold.lock();
            HelperBusy = false;
            HelperWake.notify_all();
        }
    }

    // Hands job to the helper thread; false where no thread can be had.
    bool StartOnHelper(std::function<void()> job) {
        if (!Helper.joinable()) {
            try {
                Helper = std::thread([this] { HelperLoop(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        {
            std::lock_guard<std::mutex> hold(HelperLock);
            HelperJob = std::move(job);
            HelperBusy = true;
        }
        HelperWake.notify_all();
        return true;
    }

    void WaitForHelper() {
        std::unique_lock<std::mutex> hold(HelperLock);
        HelperWake.wait(hold, [this] { return !HelperBusy; });
    }

    // The batch prepared ahead let go: waited for, its handles closed
    // (which changes nothing on a regular file).
    void DropNext() {
        if (!NextPending) return;
        WaitForHelper();
        NextPending = false;
        for (TSlot& slot : NextSlots)
            if (slot.Fd >= 0) ::close(std::exchange(slot.Fd, -1));
        NextSlots.clear();
        NextNames.clear();
    }

    // The looks, opens and word reads of names, into slots, through the ring.
    void PrepareInto(const std::vector<std::string>& names, std::vector<TSlot>& slots);

    TDevice DeviceOf(const struct stat& st, int fd) {
        {
            std::lock_guard<std::mutex> hold(DevicesLock);
            for (const TDevice& d : Devices)
                if (d.Dev == st.st_dev) return d;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        return DeviceOf(st, path);
    }

    TDevice DeviceOf(const struct stat& st, const char* path) {
        std::lock_guard<std::mutex> hold(DevicesLock);
        for (const TDevice& d : Devices)
            if (d.Dev == st.st_dev) return d;
        TDevice d;
        d.Dev = st.st_dev;
        struct ::statfs info {};
        if (detail::AttrCalls().Statfs(path, &info) == 0 && IsKnownLocalFileSystem(static_cast<unsigned long>(info.f_type))) {
            d.ReadBack = false;
            d.NoNtfs = true;
        }
        Devices.push_back(d);
        return Devices.back();
    }

    bool StartRing() {
        if (TriedRing) return HaveRing;
        TriedRing = true;
        if (!detail::TimeSetterBatching() || IoUringTurnedOff()) return false;
        // Kept well inside the limit of open files: the files prepared ahead
        // are open at once.
        struct rlimit limit {};
        unsigned entries = 256;
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            entries = static_cast<unsigned>(std::clamp<rlim_t>(limit.rlim_cur / 4, 8, 256));
        if (!Ring.Start(entries, {IORING_OP_STATX, IORING_OP_OPENAT, IORING_OP_FGETXATTR, IORING_OP_CLOSE}))
            return false;
        if (DirFd < 0) DirFd = ::open(Folder.empty() ? "/" : Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (DirFd < 0) {
            Ring.Stop();
            return false;
        }
        HaveRing = true;
        return true;
    }

    template <typename TPrep, typename TDone>
    bool Run(size_t count, TPrep prep, TDone done) {
        return Ring.Run(count, prep, done);
    }

    void CloseAll() {
        DropNext();  // the ring is the helper's while it prepares, and its handles count too
        std::vector<int> fds;
        for (int fd : Held)
            if (fd >= 0) fds.push_back(fd);
        Held.clear();
        HeldByInode.clear();
        // A file whose handle goes is opened again in its turn.
        for (TSlot& s : Slots) {
            if (s.Fd < 0) continue;
            fds.push_back(std::exchange(s.Fd, -1));
            s.Opened = false;
            s.AnswerCount = 0;
        }
        if (fds.empty()) return;
        // Closing a regular file we only opened changes nothing on it.
        if (!HaveRing || !Run(fds.size(), [&](size_t i, io_uring_sqe* sqe) { ::io_uring_prep_close(sqe, fds[i]); },
                              [&](size_t i, int) { fds[i] = -1; })) {
            for (int fd : fds)
                if (fd >= 0) ::close(fd);
        }
    }

    // The one-by-one step, taking what was made ahead from slot. hold: the
    // handle goes with the next Release rather than at once. The file is
    // path; or name in the held folder (never followed); or the held entry.
    struct TWhere {
        const std::string* Path = nullptr;
        const std::string* Name = nullptr;
        const TEntryHandle* Entry = nullptr;
    };
    TSetTimeResult SetOne(const TWhere& where, const struct timespec* utc, TSlot* slot, bool hold);
};

TSetTimeResult TTimeSetter::Impl::SetOne(const TWhere& where, const struct timespec* utc, TSlot* slot, bool hold) {
    // Looked at before anything is opened: only a regular file is ever
    // opened for writing, since opening a device or a FIFO can act on what
    // is behind it.
    struct stat st {};
    if (slot && slot->Looked) {
        if (slot->LookError != 0) {
            SetLastError(slot->LookError);
            return TSetTimeResult::CannotOpen;
        }
        st = slot->St;
    } else if (where.Entry) {
        if (where.Entry->Type() == TEntryType::Gone) {
            SetLastError(where.Entry->Error());
            return TSetTimeResult::CannotOpen;
        }
        if (::fstat(where.Entry->Fd(), &st) != 0) {
            SetLastError(errno);
            return TSetTimeResult::CannotOpen;
        }
    } else if (where.Name) {
        if (DirFd < 0) DirFd = ::open(Folder.empty() ? "/" : Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (DirFd < 0 || ::fstatat(DirFd, where.Name->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            SetLastError(errno);
            return TSetTimeResult::CannotOpen;
        }
    } else if (::stat(where.Path->c_str(), &st) != 0) {
        SetLastError(errno);
        return TSetTimeResult::CannotOpen;
    }
    if (S_ISLNK(st.st_mode)) {
        SetLastError(ELOOP);
        return TSetTimeResult::CannotOpen;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(EISDIR);
        return TSetTimeResult::CannotOpen;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(EACCES);
        return TSetTimeResult::CannotOpen;
    }
    const auto openIt = [&]() {
        if (where.Entry) return ::open(where.Entry->Access().c_str(), kOpenForTime);
        if (where.Name) return ::openat(DirFd, where.Name->c_str(), kOpenForTime | O_NOFOLLOW);
        return ::open(where.Path->c_str(), kOpenForTime);
    };

    // O_NONBLOCK: nothing waits should the entry have become a FIFO since;
    // on a regular file it changes nothing, so it stays set.
    int fd = -1;
    if (slot && slot->Opened && slot->Fd >= 0) {
        fd = std::exchange(slot->Fd, -1);
    } else if (slot && slot->Opened && slot->OpenError != EMFILE && slot->OpenError != ENFILE) {
        SetLastError(slot->OpenError);
        return TSetTimeResult::CannotOpen;
    } else {
        fd = openIt();
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && (!Held.empty() || !Slots.empty())) {
            // Our own handles made ahead are in the way: let them go.
            CloseAll();
            fd = openIt();
        }
        if (fd < 0) {
            SetLastError(errno);
            return TSetTimeResult::CannotOpen;
        }
    }
    // What was opened is what was looked at: another entry swapped in
    // under the name since is refused.
    if (where.Name || where.Entry) {
        struct stat opened {};
        bool known = false;
        if (slot && slot->Identified) {
            StatFromStatx(slot->Self, opened);
            known = true;
            slot->Identified = false;  // of this handle only
        } else {
            known = ::fstat(fd, &opened) == 0;
        }
        if (!known || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            ::close(fd);
            // Swapped between a look and an open made ahead: the step is
            // made afresh in its turn, as on its own.
            if (slot && slot->Looked) return SetOne(where, utc, nullptr, hold);
            SetLastError(EAGAIN);
            return TSetTimeResult::CannotOpen;
        }
    }
    const TDevice device = DeviceOf(st, fd);
    auto finish = [&](TSetTimeResult result) {
        if (hold && result == TSetTimeResult::Done) {
            HeldByInode[{st.st_dev, st.st_ino}] = Held.size();
            Held.push_back(fd);
        } else {
            const int error = GetLastError();
            ::close(fd);
            SetLastError(error);
        }
        return result;
    };

    // Read-only refuses writing here even for root, as it does on Windows;
    // a word that cannot be read refuses it too. Read through the open
    // file, not by its path again.
    TPlace place = TPlace::OfFile(fd);
    place.NoNtfs = device.NoNtfs;
    if (slot) {
        place.Answers = slot->Answers;
        place.AnswerCount = slot->AnswerCount;
    }
    uint32_t word = 0;
    if (!ReadWordOf(place, false, st, word)) return finish(TSetTimeResult::CannotOpen);
    if (word & FILE_ATTRIBUTE_READONLY) {
        SetLastError(EACCES);
        return finish(TSetTimeResult::CannotOpen);
    }

    // The lock standing in for the share mode. A second name of a file set
    // a moment ago must not meet our own lock on it.
    if (!HeldByInode.empty()) {
        const auto it = HeldByInode.find({st.st_dev, st.st_ino});
        if (it != HeldByInode.end()) {
            int& heldFd = Held[it->second];
            ::close(std::exchange(heldFd, -1));
            HeldByInode.erase(it);
        }
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        if (!IsLockUnsupported(error)) {
            SetLastError(IsLockConflict(error) ? ERROR_SHARING_VIOLATION : error);
            return finish(TSetTimeResult::CannotOpen);
        }
    }

    if (!utc) {
        SetLastError(EINVAL);
        return finish(TSetTimeResult::CannotSet);
    }
    if (LeaveSame && SameTimeAt(TExactTime{utc->tv_sec, static_cast<uint32_t>(utc->tv_nsec)},
                                TExactTime{st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)},
                                SameTolerance))
        return finish(TSetTimeResult::Done);
    // Both times, the access time as it was: some FUSE file systems drop a
    // change that leaves the access time out.
    struct timespec times[2] {};
    times[0] = st.st_atim;
    times[1] = *utc;
    if (detail::AttrCalls().Futimens(fd, times) != 0) {
        SetLastError(errno);
        return finish(TSetTimeResult::CannotSet);
    }
    // Only where a file system may accept the change and drop it, or clamp
    // a time beyond 32 bits.
    if (IsBeyond32(times[1]) && !KeptBeyond32(fd, times[1])) return finish(TSetTimeResult::CannotSet);
    if (device.ReadBack && !TimeTaken(fd, times[1])) return finish(TSetTimeResult::CannotSet);
    return finish(TSetTimeResult::Done);
}

TTimeSetter::TTimeSetter(const std::string& folder) : FImpl(std::make_unique<Impl>()) { FImpl->Folder = folder; }

TTimeSetter::TTimeSetter(const TFolderHandle& folder) : FImpl(std::make_unique<Impl>()) {
    FImpl->Folder = folder.Path();
    FImpl->HeldFolder = true;
    if (folder.IsValid()) FImpl->DirFd = ::fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0);
}

TTimeSetter::~TTimeSetter() = default;

TSetTimeResult TTimeSetter::Set(const std::string& path, const TExactTime* utc) {
    struct timespec t {};
    if (utc) t = TimespecOf(*utc);
    Impl::TWhere where;
    where.Path = &path;
    return FImpl->SetOne(where, utc ? &t : nullptr, nullptr, false);
}

TSetTimeResult TTimeSetter::Set(const TEntryHandle& entry, const TExactTime* utc) {
    struct timespec t {};
    if (utc) t = TimespecOf(*utc);
    Impl::TWhere where;
    where.Entry = &entry;
    return FImpl->SetOne(where, utc ? &t : nullptr, nullptr, false);
}

bool TTimeSetter::Batched() const { return FImpl->HaveRing; }

void TTimeSetter::LeaveSameAt(const TTimeTolerance& tolerance) {
    FImpl->LeaveSame = true;
    FImpl->SameTolerance = tolerance;
}

void TTimeSetter::Release() {
    FImpl->CloseAll();
    FImpl->Slots.clear();
    FImpl->Names.clear();
}

void TTimeSetter::Prepare(const std::vector<std::string>& names) {
    Impl& s = *FImpl;
    if (s.NextPending && s.NextNames == names) {
        // Made while the batch before was set.
        s.WaitForHelper();
        std::vector<std::string> nextNames = std::move(s.NextNames);
        std::vector<Impl::TSlot> nextSlots = std::move(s.NextSlots);
        s.NextPending = false;
        Release();
        s.Names = std::move(nextNames);
        s.Slots = std::move(nextSlots);
        return;
    }
    Release();
    s.Slots.resize(names.size());
    s.Names = names;
    if (names.empty() || !s.StartRing()) return;
    s.PrepareInto(s.Names, s.Slots);
}

void TTimeSetter::PrepareAhead(const std::vector<std::string>& names) {
    Impl& s = *FImpl;
    s.DropNext();
    // Only once the ring runs, which is started on the caller's thread.
    if (names.empty() || !s.HaveRing) return;
    s.NextNames = names;
    s.NextSlots.assign(names.size(), Impl::TSlot{});
    s.NextPending = s.StartOnHelper([&s] { s.PrepareInto(s.NextNames, s.NextSlots); });
    if (!s.NextPending) {
        s.NextNames.clear();
        s.NextSlots.clear();
    }
}

void TTimeSetter::Impl::PrepareInto(const std::vector<std::string>& names, std::vector<TSlot>& slots) {
    Impl& s = *this;

    // Each file is looked at; then the regular files are opened; then their
    // words are read: one submission each, what the one-by-one step would
    // ask of every file in its turn.
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_UID | STATX_ATIME | STATX_MTIME;
    if (!s.Run(names.size(),
               [&](size_t i, io_uring_sqe* sqe) {
                   ::io_uring_prep_statx(sqe, s.DirFd, names[i].c_str(), s.HeldFolder ? AT_SYMLINK_NOFOLLOW : 0,
                                         mask, &slots[i].Stx);
               },
               [&](size_t i, int res) {
                   TSlot& slot = slots[i];
                   slot.Looked = true;
                   slot.LookError = res < 0 ? -res : 0;
                   if (res == 0) StatFromStatx(slot.Stx, slot.St);
               }))
        return;

    std::vector<size_t> regular;
    for (size_t i = 0; i < names.size(); ++i)
        if (slots[i].Looked && slots[i].LookError == 0 && S_ISREG(slots[i].St.st_mode)) regular.push_back(i);
    if (!s.Run(regular.size(),
               [&](size_t k, io_uring_sqe* sqe) {
                   ::io_uring_prep_openat(sqe, s.DirFd, names[regular[k]].c_str(),
                                          kOpenForTime | (s.HeldFolder ? O_NOFOLLOW : 0), 0);
               },
               [&](size_t k, int res) {
                   TSlot& slot = slots[regular[k]];
                   // Out of handles: opened in its turn instead.
                   if (res == -EMFILE || res == -ENFILE) return;
                   slot.Opened = true;
                   slot.Fd = res >= 0 ? res : -1;
                   slot.OpenError = res < 0 ? -res : 0;
               }))
        return;

    // What each handle is, read through it in the same way: one call less
    // for every file in its turn.
    std::vector<size_t> opened;
    for (size_t i : regular)
        if (slots[i].Fd >= 0) opened.push_back(i);
    s.Run(opened.size(),
          [&](size_t k, io_uring_sqe* sqe) {
              TSlot& slot = slots[opened[k]];
              ::io_uring_prep_statx(sqe, slot.Fd, "", AT_EMPTY_PATH, STATX_INO, &slot.Self);
          },
          [&](size_t k, int res) { slots[opened[k]].Identified = res == 0; });

    // A replaced call (tests) is always made as a call.
    if (detail::AttrCalls().FGetXattr != detail::RealFGetXattr) return;
    struct TRead {
        size_t Slot;
        bool Ntfs;
    };
    std::vector<TRead> reads;
    for (size_t i : regular) {
        TSlot& slot = slots[i];
        if (slot.Fd < 0) continue;
        const Impl::TDevice device = s.DeviceOf(slot.St, slot.Fd);
        if (!device.NoNtfs && MayHoldNtfsWord(slot.St)) reads.push_back({i, true});
        reads.push_back({i, false});
    }
    s.Run(reads.size(),
          [&](size_t k, io_uring_sqe* sqe) {
              TSlot& slot = slots[reads[k].Slot];
              if (reads[k].Ntfs)
                  ::io_uring_prep_fgetxattr(sqe, slot.Fd, NtfsAttribName, reinterpret_cast<char*>(&slot.Ntfs),
                                            sizeof slot.Ntfs);
              else
                  ::io_uring_prep_fgetxattr(sqe, slot.Fd, DosAttribName, slot.Dos, sizeof slot.Dos);
          },
          [&](size_t k, int res) {
              TSlot& slot = slots[reads[k].Slot];
              TXattrAnswer& a = slot.Answers[slot.AnswerCount++];
              a.Name = reads[k].Ntfs ? NtfsAttribName : DosAttribName;
              a.Size = reads[k].Ntfs ? sizeof slot.Ntfs : sizeof slot.Dos;
              a.Data = reads[k].Ntfs ? static_cast<const void*>(&slot.Ntfs) : static_cast<const void*>(slot.Dos);
              a.Result = res;
              a.Error = res < 0 ? -res : 0;
          });
}

TSetTimeResult TTimeSetter::SetPrepared(size_t index, const std::string& path, const TExactTime* utc) {
    struct timespec t {};
    if (utc) t = TimespecOf(*utc);
    Impl& s = *FImpl;
    Impl::TWhere where;
    if (s.HeldFolder && index < s.Names.size())
        where.Name = &s.Names[index];
    else
        where.Path = &path;
    if (index >= s.Slots.size()) return s.SetOne(where, utc ? &t : nullptr, nullptr, false);
    return s.SetOne(where, utc ? &t : nullptr, &s.Slots[index], s.HaveRing);
}

TOwnerTimeSetter::TOwnerTimeSetter(const std::string& folder) {
    struct ::statfs info {};
    FReadBack = !(detail::AttrCalls().Statfs(folder.empty() ? "/" : folder.c_str(), &info) == 0 &&
                  IsKnownLocalFileSystem(static_cast<unsigned long>(info.f_type)));
}

bool TOwnerTimeSetter::Set(const std::string& path, const TExactTime& utc, int& error) const {
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = TimespecOf(utc);
    if (!FReadBack && !IsBeyond32(times[1])) {
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0) return true;
        error = errno;
        return false;
    }
    // Where a change may be dropped: both times given (some FUSE file
    // systems drop one that leaves the access time out), then read back.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    times[0] = st.st_atim;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 || ::stat(path.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!WithinTwoSeconds(st.st_mtim, times[1])) {
        error = IsBeyond32(times[1]) ? ERANGE : EOPNOTSUPP;
        return false;
    }
    return true;
}

bool TOwnerTimeSetter::SetAt(const TFolderHandle& folder, const std::string& name, const TExactTime& utc,
                             int& error) const {
    if (FReadBack || BeyondTime32(utc) || !folder.IsValid() || name.find('/') != std::string::npos) {
        const TEntryHandle entry(folder, name);
        return Set(entry, utc, error);
    }
    struct stat st {};
    if (::fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        error = ELOOP;
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        error = EACCES;
        return false;
    }
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = TimespecOf(utc);
    if (::utimensat(folder.Fd(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) return true;
    error = errno;
    return false;
}

bool TOwnerTimeSetter::Set(const TEntryHandle& entry, const TExactTime& utc, int& error) const {
    switch (entry.Type()) {
    case TEntryType::File:
    case TEntryType::Folder: break;
    case TEntryType::Link: error = ELOOP; return false;
    case TEntryType::Gone: error = entry.Error(); return false;
    default: error = EACCES; return false;
    }
    if (!FReadBack && !BeyondTime32(utc)) {
        // On the held entry itself, without a walk of its /proc path.
        struct timespec times[2] {};
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = TimespecOf(utc);
        if (::utimensat(entry.Fd(), "", times, AT_EMPTY_PATH) == 0) return true;
        if (errno != EINVAL) {
            error = errno;
            return false;
        }
    }
    // The /proc path takes the call to the held entry itself.
    return Set(entry.Access(), utc, error);
}

}  // namespace sys

namespace sys {

namespace {

bool MaySet(const struct stat& st, int& error) {
    if (::geteuid() != 0 && ::geteuid() != st.st_uid) {
        error = EPERM;
        return false;
    }
    return true;
}

}  // namespace

bool MaySetTimes(const std::string& path, int& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    return MaySet(st, error);
}

bool MaySetTimes(const TEntryHandle& entry, int& error) {
    if (entry.Type() == TEntryType::Gone || entry.Type() == TEntryType::Link) {
        error = entry.Type() == TEntryType::Link ? ELOOP : entry.Error();
        return false;
    }
    struct stat st {};
    if (::fstat(entry.Fd(), &st) != 0) {
        error = errno;
        return false;
    }
    return MaySet(st, error);
}

}  // namespace sys
