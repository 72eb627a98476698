// The tree walk: a stack of the folders still to walk in the order they are
// handed on, listed from the top of the stack by this thread and by helpers
// that take the next waiting folders ahead of it.
#include "TreeWalk.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "sys/Collation.h"
#include "sys/FileAttributes.h"
#include "sys/Masks.h"
#include "sys/SysUtils.h"

size_t TreeWalkHelpers = [] {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<size_t>(cores > 2 ? std::min(cores - 1, 3u) : 1u);
}();

namespace {

constexpr size_t kChunk = 256;    // entries examined at a time: one submission's worth
// Folders listed ahead of the one handed on, at most, and the files they
// may hold: enough that the helpers never wait while this thread goes
// down a folder's subfolders (which come before the folders they had
// listed further down the stack), few enough that memory still follows
// the widest folder.
constexpr size_t kAhead = 64;
constexpr size_t kAheadFiles = 65536;
constexpr size_t kLookDown = 64;  // how far down the stack a helper looks for a waiting folder

bool TakesEverything(const std::string& mask) { return mask == "*" || mask == "*.*"; }

// Puts items into the order of their keys, names that collate alike by
// their bytes.
template <typename T, typename NameOf>
void SortByName(std::vector<T>& items, NameOf nameOf)
{
    if (items.size() < 2) return;
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) keys.emplace_back(sys::ShortCollationKey(nameOf(items[i])), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first);
        return c != 0 ? c < 0 : nameOf(items[a.second]) < nameOf(items[b.second]);
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto& key : keys) sorted.push_back(std::move(items[key.second]));
    items.swap(sorted);
}

// Lists one folder at a time; kept by a thread from folder to folder.
class TLister {
public:
    // parent: the handle of the folder's parent (null for the top folder,
    // which is reached as the user named it).
    void List(const std::string& mask, TTreeFolder& folder, const sys::TFolderHandle* parent, const std::string& own,
              const TTreeFilter* filter)
    {
        auto handle = parent ? std::make_shared<sys::TFolderHandle>(*parent, own)
                             : std::make_shared<sys::TFolderHandle>(folder.FullPath);
        if (!handle->IsValid()) {
            folder.State = sys::TFileState{};
            folder.State.Error = handle->Error();
            folder.ListError = handle->Error() != 0 ? handle->Error() : ENOENT;
            return;
        }
        folder.Handle = handle;
        {
            const sys::TEntryHandle self(*handle);
            sys::GetFileState(self, folder.State);
        }
        sys::TFolderScan scan;
        if (!scan.Open(*handle, "*")) {
            folder.ListError = sys::GetLastError();
            if (folder.ListError == 0) folder.ListError = ENOENT;
            return;
        }
        const bool everything = TakesEverything(mask);
        FNames.clear();
        sys::TScanName entry;
        while (scan.Next(entry)) {
            if (entry.Name == "." || entry.Name == "..") continue;
            const sys::TEntryType type = scan.TypeOf(entry);
            if (filter && !filter->Takes(folder.Path, entry.Name, type == sys::TEntryType::Folder)) continue;
            switch (type) {
            case sys::TEntryType::Folder:
                folder.Subfolders.push_back(std::move(entry.Name));
                continue;
            case sys::TEntryType::Link:
                ++folder.Links;
                continue;
            case sys::TEntryType::Other:
                ++folder.Others;
                continue;
            case sys::TEntryType::File:
            case sys::TEntryType::Gone:  // examined as a file, which says why it cannot be read
                break;
            }
            if (!everything && !sys::MatchesMask(entry.Name, mask)) continue;
            FNames.push_back(std::move(entry));
            if (FNames.size() == kChunk) Examine(scan, folder);
        }
        Examine(scan, folder);
        SortByName(folder.Files, [](const TTreeFile& f) -> const std::string& { return f.Name; });
        SortByName(folder.Subfolders, [](const std::string& name) -> const std::string& { return name; });
    }

private:
    void Examine(const sys::TFolderScan& scan, TTreeFolder& folder)
    {
        const size_t count = FNames.size();
        if (count == 0) return;
        FKinds.resize(count);
        FStates.assign(count, sys::TFileState{});
        // A ring of its own for each folder costs more than it saves on a
        // folder of a few files: those are examined one by one.
        if (count < kChunk) {
            for (size_t i = 0; i < count; ++i) FKinds[i] = scan.Examine(FNames[i], FStates[i], std::string());
        } else {
            scan.ExamineBatch(FNames.data(), count, FKinds.data(), FStates.data());
        }
        for (size_t i = 0; i < count; ++i) {
            // Skip here: changed into something else since the folder named it.
            if (FKinds[i] != sys::TScanKind::File) continue;
            folder.Files.push_back({std::move(FNames[i].Name), FStates[i]});
        }
        FNames.clear();
    }

    std::vector<sys::TScanName> FNames;
    std::vector<sys::TScanKind> FKinds;
    std::vector<sys::TFileState> FStates;
};

// A folder on the stack: waiting to be listed, being listed, listed; or
// the mark that its subfolders are done.
struct TNode {
    enum class TState { Waiting, Taken, Listed } State = TState::Waiting;
    bool LeaveMark = false;
    bool Ahead = false;
    TTreeFolder Folder;
    // Where the folder is entered from: its parent's handle and its name.
    std::shared_ptr<const sys::TFolderHandle> Parent;
    std::string Name;
    std::exception_ptr Failure;
};

class TWalk {
public:
    TWalk(const std::string& top, const std::string& mask, TTreeVisitor& visitor, const TTreeFilter* filter)
        : FMask(mask), FVisitor(visitor), FFilter(filter)
    {
        auto node = std::make_unique<TNode>();
        node->Folder.Path = "./";
        node->Folder.FullPath = top;
        FStack.push_back(std::move(node));
    }

    // Begins at a folder below the top in place of the top.
    void StartAt(const TTreePart& part)
    {
        TNode& node = *FStack.back();
        node.Folder.Path = part.Path;
        node.Folder.FullPath = part.FullPath;
        node.Parent = part.Parent;
        node.Name = part.Name;
    }

    ~TWalk()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FEnd = true;
        }
        FWake.notify_all();
        for (std::thread& helper : FHelpers) helper.join();
    }

    TTreeWalkStats Run()
    {
        TTreeWalkStats stats;
        TLister lister;
        std::unique_lock<std::mutex> lock(FLock);
        while (!FStack.empty()) {
            TNode* top = FStack.back().get();
            if (top->LeaveMark) {
                std::unique_ptr<TNode> node = std::move(FStack.back());
                FStack.pop_back();
                lock.unlock();
                const bool go = FVisitor.Leave(node->Folder);
                lock.lock();
                if (!go) {
                    stats.Stopped = true;
                    break;
                }
                continue;
            }
            while (top->State != TNode::TState::Listed) {
                if (top->State == TNode::TState::Waiting) {
                    top->State = TNode::TState::Taken;
                    lock.unlock();
                    ListInto(lister, *top);
                    lock.lock();
                    top->State = TNode::TState::Listed;
                    break;
                }
                // A helper lists the next folder: rather than wait for it,
                // this thread lists one further on as a helper would.
                if (TNode* other = TakeWaiting()) {
                    lock.unlock();
                    ListInto(lister, *other);
                    lock.lock();
                    Listed(*other);
                    continue;
                }
                FDone.wait(lock);
            }
            std::unique_ptr<TNode> node = std::move(FStack.back());
            FStack.pop_back();
            if (node->Ahead) {
                --FAhead;
                FAheadFiles -= node->Folder.Files.size();
            }
            if (node->Failure) std::rethrow_exception(node->Failure);
            TTreeFolder& folder = node->Folder;
            // Its mark, then its subfolders, the first on top.
            auto mark = std::make_unique<TNode>();
            mark->LeaveMark = true;
            mark->Folder.Path = folder.Path;
            mark->Folder.FullPath = folder.FullPath;
            mark->Folder.Handle = folder.Handle;
            mark->Folder.State = folder.State;
            FStack.push_back(std::move(mark));
            const std::string prefix = folder.Path == "./" ? std::string() : folder.Path;
            for (auto name = folder.Subfolders.rbegin(); name != folder.Subfolders.rend(); ++name) {
                auto sub = std::make_unique<TNode>();
                sub->Folder.Path = prefix + *name + '/';
                sub->Folder.FullPath = sys::JoinPath(folder.FullPath, *name);
                sub->Parent = folder.Handle;
                sub->Name = *name;
                FStack.push_back(std::move(sub));
            }
            if (!folder.Subfolders.empty()) StartHelpers();
            FWake.notify_all();
            lock.unlock();
            ++stats.Folders;
            stats.Files += folder.Files.size();
            stats.Links += folder.Links;
            stats.Others += folder.Others;
            const bool go = FVisitor.Enter(folder);
            node.reset();
            lock.lock();
            if (!go) {
                stats.Stopped = true;
                break;
            }
        }
        return stats;
    }

private:
    void ListInto(TLister& lister, TNode& node)
    {
        try {
            lister.List(FMask, node.Folder, node.Parent.get(), node.Name, FFilter);
            node.Parent.reset();
        } catch (...) {
            node.Failure = std::current_exception();
        }
    }

    // Called with the lock held.
    void StartHelpers()
    {
        if (FStarted) return;
        FStarted = true;
        for (size_t i = 0; i < TreeWalkHelpers; ++i) {
            try {
                FHelpers.emplace_back([this] { HelperLoop(); });
            } catch (const std::system_error&) {
                break;  // no thread to be had: this one lists alone
            }
        }
    }

    // Called with the lock held: node, taken ahead of its turn, is listed.
    void Listed(TNode& node)
    {
        node.State = TNode::TState::Listed;
        FAheadFiles += node.Folder.Files.size();
    }

    // Called with the lock held: node is listed ahead of its turn.
    void Take(TNode& node)
    {
        node.State = TNode::TState::Taken;
        node.Ahead = true;
        ++FAhead;
    }

    // Called with the lock held: the next folder to list ahead, taken, or
    // null where none waits or enough are ahead.
    TNode* TakeWaiting()
    {
        TNode* node = NextWaiting();
        if (node) Take(*node);
        return node;
    }

    // The next folder to list ahead: the waiting one nearest the top.
    TNode* NextWaiting()
    {
        if (FAhead >= kAhead || FAheadFiles >= kAheadFiles) return nullptr;
        size_t looked = 0;
        for (auto it = FStack.rbegin(); it != FStack.rend() && looked < kLookDown; ++it, ++looked) {
            TNode& node = **it;
            if (!node.LeaveMark && node.State == TNode::TState::Waiting) return &node;
        }
        return nullptr;
    }

    void HelperLoop()
    {
        TLister lister;
        std::unique_lock<std::mutex> lock(FLock);
        for (;;) {
            TNode* node = nullptr;
            FWake.wait(lock, [&] { return FEnd || (node = NextWaiting()) != nullptr; });
            if (FEnd) return;
            Take(*node);
            lock.unlock();
            ListInto(lister, *node);
            lock.lock();
            Listed(*node);
            FDone.notify_all();
        }
    }

    const std::string FMask;
    TTreeVisitor& FVisitor;
    const TTreeFilter* FFilter;
    std::mutex FLock;
    std::condition_variable FWake;  // helpers: a folder waits, or the end
    std::condition_variable FDone;  // this thread: a folder is listed
    std::vector<std::unique_ptr<TNode>> FStack;
    std::vector<std::thread> FHelpers;
    size_t FAhead = 0;       // folders taken ahead and not yet handed on
    size_t FAheadFiles = 0;  // the files of those listed
    bool FStarted = false;
    bool FEnd = false;
};

}  // namespace

TTreeWalkStats WalkTree(const std::string& top, const std::string& mask, TTreeVisitor& visitor,
                        const TTreeFilter* filter)
{
    TWalk walk(top, mask, visitor, filter);
    return walk.Run();
}

TTreeWalkStats WalkTreePart(const TTreePart& part, const std::string& mask, TTreeVisitor& visitor,
                            const TTreeFilter* filter)
{
    TWalk walk(part.FullPath, mask, visitor, filter);
    walk.StartAt(part);
    return walk.Run();
}
