// Opening, closing and cloning sessions: the search for a runtime library, the choice among
// the libraries found, and the plugin lists of the chosen one.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include "encode/vmq_adapter.h"
#include "encode/vmq_disp_handle.h"
#include "encode/vmq_dispatcher.h"
#include "encode/vmq_library_iterator.h"
#include "encode/vmq_plugin_storage.h"
#include "encode/vmq_search_folders.h"

namespace {

struct ImplementationRow {
    uint32_t libraryKind;
    uint32_t implementation;  // handed to the runtime
    uint32_t adapter;
};

const ImplementationRow kImplementations[12] = {
    {0, 2, 0},       {1, 1, 0},       {0, 2, 0},       {0, 5, 1},       {0, 6, 2},       {0, 7, 3},
    {1, 1, 0},       {1, 0x8001, 0},  {0, 0x10002, 0}, {0, 0x10005, 1}, {0, 0x10006, 2}, {0, 0x10007, 3},
};

struct RowRange {
    uint32_t first;
    uint32_t last;
};

// Rows tried for each request kind; 10 is audio.
const RowRange kRanges[11] = {
    {0, 1}, {1, 1}, {0, 0}, {2, 6}, {2, 5}, {3, 3}, {4, 4}, {5, 5}, {2, 6}, {8, 11}, {7, 7},
};

constexpr uint32_t kAudioRequestKind = 10;
const wchar_t* const kDefaultNames[2] = {L"libvmqhw64.dll", L"libvmqsw64.dll"};
const wchar_t kAudioName[] = L"libvmqaudiosw64.dll";
constexpr uint32_t kSearchPathChars = 1024;

// One process-wide word: sessions open and close one at a time.
volatile LONG g_dispatcherLock = 0;

class DispatcherLock {
public:
    DispatcherLock()
    {
        while (InterlockedCompareExchange(&g_dispatcherLock, 1, 0) != 0)
            SwitchToThread();
    }
    ~DispatcherLock() { InterlockedExchange(&g_dispatcherLock, 0); }
    DispatcherLock(const DispatcherLock&) = delete;
    DispatcherLock& operator=(const DispatcherLock&) = delete;
};

// The candidates of one session opening; whatever is still listed is destroyed with it.
struct CandidateList {
    VMQ::VMQVector<VMQ_DISP_HANDLE*> handles;
    ~CandidateList()
    {
        for (VMQ_DISP_HANDLE* h : handles)
            delete h;
    }
};

// The order the choice states: within one major version the lower minor first, then a clean
// load before a warning; across major versions the load status alone. It is not transitive
// across majors, so it only decides whether to sort.
int StatedOrder(const VMQ_DISP_HANDLE* a, const VMQ_DISP_HANDLE* b)
{
    if (a->loadedVersion.Major == b->loadedVersion.Major && a->loadedVersion.Minor != b->loadedVersion.Minor)
        return a->loadedVersion.Minor < b->loadedVersion.Minor ? -1 : 1;
    if (a->loadStatus != b->loadStatus)
        return a->loadStatus == VMQ_ERR_NONE ? -1 : 1;
    return 0;
}

// A total order that gives the stated results: a clean load first, then the lower version.
bool SortsBefore(const VMQ_DISP_HANDLE* a, const VMQ_DISP_HANDLE* b)
{
    int ra = a->loadStatus == VMQ_ERR_NONE ? 0 : 1;
    int rb = b->loadStatus == VMQ_ERR_NONE ? 0 : 1;
    if (ra != rb)
        return ra < rb;
    return a->loadedVersion.Version < b->loadedVersion.Version;
}

// Registry paths are loaded only as absolute paths; a per-user path is outside input and
// must also name an existing file of the expected runtime name.
bool AcceptableRegistryPath(const wchar_t* path, uint32_t storage, const wchar_t* expectedName)
{
    if (!VMQ::IsAbsolutePath(path))
        return false;
    return storage != VMQ::kStorageUser || VMQ::NamesExistingFile(path, expectedName);
}

template <typename Storage>
void AppendPlugins(VMQ_DISP_HANDLE* chosen, const Storage& storage)
{
    chosen->plugins.Insert(chosen->plugins.Count(), storage.Data(), storage.Count());
}

void BuildPluginLists(VMQ_DISP_HANDLE* chosen, const CandidateList& candidates)
{
    vmqVersion version = {};
    if (VMQQueryVersion(reinterpret_cast<vmqSession>(chosen), &version) != VMQ_ERR_NONE)
        return;
    try {
        for (const VMQ_DISP_HANDLE* c : candidates.handles) {
            AppendPlugins(chosen, VMQ::VMQDefaultPlugins(version.Version, c->module, c->libraryKind));
            if (c->storageId == VMQ::kStorageUser || c->storageId == VMQ::kStorageMachine)
                AppendPlugins(chosen, VMQ::VMQPluginsInHive(uint32_t(c->storageId), c->subkeyName, version.Version));
        }
        AppendPlugins(chosen, VMQ::VMQPluginsInHive(VMQ::kStorageUser, nullptr, version.Version));
        AppendPlugins(chosen, VMQ::VMQPluginsInHive(VMQ::kStorageMachine, nullptr, version.Version));
        AppendPlugins(chosen, VMQ::VMQPluginsInFS(version.Version));
    } catch (...) {
        // The lists are informational: the session stands without them.
    }
}

class Search {
public:
    Search(const vmqInitParam& par, uint32_t requestKind)
        : par_(par),
          range_(kRanges[requestKind]),
          requestedInterface_(par.Implementation & ~uint32_t(VMQ_IMPL_KIND_MASK)),
          audio_((par.Implementation & VMQ_IMPL_AUDIO) != 0)
    {
    }

    vmqStatus Run(vmqSession* session)
    {
        if (!NewSpare())
            return VMQ_ERR_MEMORY_ALLOC;
        if (!SearchRegistry() || !SearchFolder())
            return VMQ_ERR_MEMORY_ALLOC;
        SearchDefault();
        spare_.reset();
        if (candidates_.handles.Empty())
            return VMQ_ERR_UNSUPPORTED;

        VMQ_DISP_HANDLE** first = candidates_.handles.begin();
        VMQ_DISP_HANDLE** last = candidates_.handles.end();
        if (std::any_of(first + 1, last, [&](const VMQ_DISP_HANDLE* c) { return StatedOrder(c, *first) != 0; }))
            std::stable_sort(first, last, SortsBefore);

        VMQ_DISP_HANDLE* chosen = candidates_.handles[0];
        BuildPluginLists(chosen, candidates_);
        candidates_.handles[0] = nullptr;
        *session = reinterpret_cast<vmqSession>(chosen);
        return chosen->loadStatus;
    }

private:
    bool NewSpare()
    {
        spare_.reset(new (std::nothrow) VMQ_DISP_HANDLE(par_.Version.Version));
        return spare_ != nullptr;
    }

    // Moves the spare to the candidates; a fresh spare when the search goes on.
    bool TakeSpare(bool fresh)
    {
        candidates_.handles.PushBack(spare_.get());
        spare_.release();
        return !fresh || NewSpare();
    }

    uint32_t ResolvedInterface(const ImplementationRow& row, const VMQ::VMQLibraryIterator& it, uint32_t value) const
    {
        if (row.libraryKind == VMQ::kLibraryHardware && (value == 0 || value == VMQ_IMPL_VIA_ANY))
            return it.GetInterfaceValue();
        return value;
    }

    const wchar_t* ExpectedName(uint32_t libraryKind) const
    {
        return audio_ ? kAudioName : kDefaultNames[libraryKind > 1 ? 1 : libraryKind];
    }

    bool SearchRegistry()
    {
        for (uint32_t r = range_.first; r <= range_.last; ++r) {
            const ImplementationRow& row = kImplementations[r];
            uint32_t interfaceValue = requestedInterface_;
            for (uint32_t storage = VMQ::kStorageUser; storage <= VMQ::kStorageMachine; ++storage) {
                VMQ::VMQLibraryIterator it;
                if (it.Init(row.libraryKind, interfaceValue, row.adapter, storage) != VMQ_ERR_NONE)
                    continue;
                interfaceValue = ResolvedInterface(row, it, interfaceValue);
                wchar_t path[kSearchPathChars];
                uint32_t kind = 0;
                while (it.SelectLibraryPath(path, kSearchPathChars, &kind) == VMQ_ERR_NONE) {
                    if (!AcceptableRegistryPath(path, storage, ExpectedName(kind)))
                        continue;
                    if (row.libraryKind == VMQ::kLibraryHardware)
                        hardwareRow_ = r;
                    if (LoadRuntimeLibrary(spare_.get(), path, kind, row.implementation, interfaceValue, par_) !=
                        VMQ_ERR_NONE) {
                        CloseRuntimeHandle(spare_.get());
                        continue;
                    }
                    wcsncpy(spare_->subkeyName, it.GetSubkeyName(), 255);
                    spare_->subkeyName[255] = L'\0';
                    spare_->storageId = int32_t(it.GetStorageId());
                    return TakeSpare(true);
                }
            }
        }
        return true;
    }

    bool SearchFolder()
    {
        for (uint32_t r = range_.first; r <= range_.last; ++r) {
            const ImplementationRow& row = kImplementations[r];
            VMQ::VMQLibraryIterator it;
            if (it.Init(row.libraryKind, requestedInterface_, row.adapter, VMQ::kStorageFolder) != VMQ_ERR_NONE)
                continue;
            uint32_t interfaceValue = ResolvedInterface(row, it, requestedInterface_);
            wchar_t path[kSearchPathChars];
            uint32_t kind = 0;
            if (it.SelectLibraryPath(path, kSearchPathChars, &kind) != VMQ_ERR_NONE)
                continue;
            if (LoadRuntimeLibrary(spare_.get(), path, kind, row.implementation, interfaceValue, par_) !=
                VMQ_ERR_NONE) {
                CloseRuntimeHandle(spare_.get());
                continue;
            }
            // Runtimes of API 1.0 to 1.9 beside the module are not taken.
            if (spare_->loadedVersion.Major == 1 && spare_->loadedVersion.Minor <= 9) {
                CloseRuntimeHandle(spare_.get());
                continue;
            }
            spare_->storageId = -1;
            return TakeSpare(true);
        }
        return true;
    }

    void SearchDefault()
    {
        std::wstring folder = VMQ::RuntimeSystemFolder();
        if (folder.empty())
            return;
        for (uint32_t r = range_.first; r <= range_.last; ++r) {
            uint32_t index = kImplementations[r].libraryKind == VMQ::kLibraryHardware ? hardwareRow_ : r;
            const ImplementationRow& row = kImplementations[index];
            uint32_t interfaceValue = requestedInterface_;
            if (row.libraryKind == VMQ::kLibraryHardware) {
                if (interfaceValue == 0)
                    interfaceValue = VMQ_IMPL_VIA_ANY;
                if (GetAdapterIds(row.adapter, &interfaceValue, nullptr, nullptr) != VMQ_ERR_NONE)
                    continue;
            }
            std::wstring path = folder + ExpectedName(row.libraryKind);
            vmqStatus st =
                LoadRuntimeLibrary(spare_.get(), path.c_str(), row.libraryKind, row.implementation, interfaceValue, par_);
            if (st == VMQ_ERR_NONE || st == VMQ_WRN_PARTIAL) {
                spare_->storageId = -1;
                TakeSpare(false);
                return;
            }
            CloseRuntimeHandle(spare_.get());
            if (st > 0)
                return;
        }
    }

    const vmqInitParam& par_;
    const RowRange range_;
    const uint32_t requestedInterface_;
    const bool audio_;
    uint32_t hardwareRow_ = 0;
    std::unique_ptr<VMQ_DISP_HANDLE> spare_;
    CandidateList candidates_;
};

}  // namespace

VMQ_EXTERN_C vmqStatus VMQInit(vmqIMPL impl, vmqVersion* ver, vmqSession* session)
{
    vmqInitParam par = {};
    par.Implementation = impl;
    par.Version.Version = ver ? ver->Version : VMQ_MAKE_VERSION(1, 16);
    par.ThreadOption = 0;
    return VMQInitEx(par, session);
}

VMQ_EXTERN_C vmqStatus VMQInitEx(vmqInitParam par, vmqSession* session)
{
    DispatcherLock lock;
    if (!session)
        return VMQ_ERR_NULL_PTR;
    const bool audio = (par.Implementation & VMQ_IMPL_AUDIO) != 0;
    const uint32_t requestKind = audio ? kAudioRequestKind : (par.Implementation & VMQ_IMPL_KIND_MASK);
    if (!audio && requestKind > 9)
        return VMQ_ERR_UNSUPPORTED;
    *session = nullptr;
    try {
        Search search(par, requestKind);
        return search.Run(session);
    } catch (...) {
        // Only the growth of a list can throw here.
        *session = nullptr;
        return VMQ_ERR_MEMORY_ALLOC;
    }
}

VMQ_EXTERN_C vmqStatus VMQClose(vmqSession session)
{
    DispatcherLock lock;
    if (!session)
        return VMQ_ERR_INVALID_HANDLE;
    auto* handle = reinterpret_cast<VMQ_DISP_HANDLE*>(session);
    try {
        vmqStatus st = CloseRuntimeHandle(handle);
        if (st == VMQ_ERR_REFUSED)
            return st;
        delete handle;
        return st;
    } catch (...) {
        return VMQ_ERR_INVALID_HANDLE;
    }
}

VMQ_EXTERN_C vmqStatus VMQCloneSession(vmqSession session, vmqSession* clone)
{
    if (!session)
        return VMQ_ERR_INVALID_HANDLE;
    auto* parent = reinterpret_cast<VMQ_DISP_HANDLE*>(session);
    vmqVersion version = {};
    version.Version = parent->requestedVersion;
    vmqStatus st = VMQInit(parent->implementation | parent->interfaceValue, &version, clone);
    if (st != VMQ_ERR_NONE)
        return st;
    auto* child = reinterpret_cast<VMQ_DISP_HANDLE*>(*clone);
    st = VMQ_ERR_INVALID_HANDLE;
    if (child && child->requestedVersion == parent->requestedVersion) {
        bool audio = (parent->implementation & VMQ_IMPL_AUDIO) != 0;
        VMQFunctionPtr join = audio ? parent->audioTable[VMQ::kEntryJoinSession] : parent->videoTable[VMQ::kEntryJoinSession];
        if (join)
            st = reinterpret_cast<vmqStatus (*)(vmqSession, vmqSession)>(join)(parent->session, child->session);
    }
    if (st != VMQ_ERR_NONE) {
        VMQClose(*clone);
        *clone = nullptr;
    }
    return st;
}
