/*
 * Opens a camera's parameter file, locates the containers nested in it and hands out a store only
 * when it has a non-empty tuning blob. Control runs from cpf_store_open through cpf_store_create
 * to BuildPaths and Load, then to the settings and pair steps. Load reads the file and calls the
 * three Extract methods, which share ExtractNested. The blobs they make are views into file, so
 * file must outlive them; a tuning blob from the ".oxab" file owns its bytes. The shared
 * g_stat_store lets an unchanged file skip its checksum test. Absent settings or driver pairs are
 * traced and do not fail the open.
 */
#include "tuning/cpf_store.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <new>

#include "common/byte_reader.h"
#include "common/wide_path.h"
#include "tuning/container.h"
#include "tuning/cpf_container.h"
#include "tuning/cpf_store_trace.h"

namespace {

constexpr wchar_t kCpfSuffix[] = L".cpf";
constexpr wchar_t kOxabSuffix[] = L".oxab";
constexpr size_t kSuffixChars = 4;

wchar_t AsciiLower(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// length must be at least 4, or the index would wrap below the start of the name; BuildPaths tests
// for that first. ASCII case is ignored, so "front.CPF" matches too.
bool EndsWithCpf(const wchar_t* name, size_t length)
{
    for (size_t i = 0; i < kSuffixChars; ++i) {
        if (AsciiLower(name[length - kSuffixChars + i]) != kCpfSuffix[i])
            return false;
    }
    return true;
}

// The base name is built by the engine from names the driver reports: it must name a file in
// the folder, never reach another one.
bool StaysInFolder(const wchar_t* name)
{
    // These two names hold no separator, so the loop below would let them through.
    if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0)
        return false;
    for (const wchar_t* p = name; *p != L'\0'; ++p) {
        // On Windows a colon can introduce a drive or a file stream, so it is refused along with
        // both slashes.
        if (*p == L'/' || *p == L'\\' || *p == L':')
            return false;
    }
    return true;
}

// Opens, sizes, reads and closes path in one go, installing the bytes in *dest; with a
// fingerprint out-pointer also takes the file's status (access time zeroed).
int32_t ReadWholeFile(const wchar_t* path, ConfBlob** dest, StatFingerprint* fingerprint)
{
    FILE* f = qv_wide_fopen(path, "rb");
    if (f == nullptr) {
        CPF_TRACE_ERROR("cannot open %ls", path);
        return CPF_E_INVALIDARG;
    }
    int32_t hr = CPF_S_OK;
    uint64_t length = 0;
    if (!qv_file_length(f, &length)) {
        CPF_TRACE_ERROR("cannot take the length of %ls", path);
        hr = CPF_E_FAIL;
    }
    if (hr == CPF_S_OK) {
        ConfBlob* blob = new (std::nothrow) ConfBlob(length);
        // The previous blob is dropped before the new one is known to be usable. After a failure
        // *dest may be null, empty or partly filled, so callers must go by the result code.
        delete *dest;
        *dest = blob;
        // A file of length 0 also ends here, because a blob of 0 bytes has null data.
        if (blob == nullptr || blob->data == nullptr) {
            CPF_TRACE_ERROR("no buffer for %ls (%llu bytes)", path, static_cast<unsigned long long>(length));
            hr = CPF_E_OUTOFMEMORY;
        }
    }
    // The cast cannot cut length: for a length above SIZE_MAX the blob has null data, and hr is
    // already an error.
    if (hr == CPF_S_OK && std::fread((*dest)->data, 1, static_cast<size_t>(length), f) != length) {
        CPF_TRACE_ERROR("short read of %ls", path);
        hr = CPF_E_FAIL;
    }
    if (hr == CPF_S_OK && fingerprint != nullptr) {
        if (qv_wide_stat(path, fingerprint)) {
            // Reading a file can change its access time, so keeping it would give an unchanged
            // file a different fingerprint on the next load.
            fingerprint->access_time = 0;
            fingerprint->access_ns = 0;
        } else {
            CPF_TRACE_ERROR("cannot stat %ls", path);
            hr = CPF_E_FAIL;
        }
    }
    // fclose stands first in the condition so that it runs whatever hr holds. A close failure is
    // reported only when nothing failed before it, which keeps the first error.
    if (std::fclose(f) != 0 && hr == CPF_S_OK) {
        CPF_TRACE_ERROR("cannot close %ls", path);
        hr = CPF_E_FAIL;
    }
    if (hr == CPF_S_OK)
        CPF_TRACE("read %ls, %llu bytes", path, static_cast<unsigned long long>(length));
    return hr;
}

// A blob shorter than a word gives 0, which equals none of the container magics, so ExtractNested
// turns it away.
uint32_t FirstWord(const ConfBlob* blob)
{
    return blob->size >= 4 ? qv_load_u32le(blob->data) : 0;
}

}  // namespace

CpfStore::~CpfStore()
{
    FreeSettingsTree();
    // Views before the file they point into.
    delete tuning;
    delete settings_container;
    delete driver_container;
    delete file;
    tuning = settings_container = driver_container = file = nullptr;
    if (has_pairs)
        FreePairLists();
    has_tuning = has_settings = has_pairs = false;
}

const qv_binary_data* CpfStore::GetTuningData() const
{
    return has_tuning ? &tuning_data : nullptr;
}

const CpfSettingsBlock* CpfStore::GetSettingsBlock() const
{
    return has_settings ? &settings : nullptr;
}

const CpfPairLists* CpfStore::GetPairLists() const
{
    return has_pairs ? &pairs : nullptr;
}

// Joins folder and name without adding a separator, so folder must end with its own. Folder "cam/"
// and name "front" give "cam/front.cpf" and "cam/front.oxab". A name that already ends in ".cpf",
// or has at most four characters, is used unchanged for both paths. Both paths are emptied first,
// so a refused name leaves no old path behind.
int CpfStore::BuildPaths(const wchar_t* folder, const wchar_t* base_name)
{
    cpf_path[0] = L'\0';
    oxab_path[0] = L'\0';
    if (base_name == nullptr) {
        CPF_TRACE_ERROR("no base name");
        return 0;
    }
    if (!StaysInFolder(base_name)) {
        CPF_TRACE_ERROR("base name %ls leaves the folder", base_name);
        return 0;
    }
    const size_t folder_chars = folder != nullptr ? std::wcslen(folder) : 0;
    const size_t name_chars = std::wcslen(base_name);
    // The suffix test looks at the name's real end, however long it is.
    const bool add_suffix = name_chars > kSuffixChars && !EndsWithCpf(base_name, name_chars);
    // The longer suffix, with 5 characters, is counted for both paths. With it, folder and name
    // may take 254 characters together: 254 + 5 = 259 leaves room for the terminator, while 255 is
    // refused.
    const size_t suffix_chars = add_suffix ? std::wcslen(kOxabSuffix) : 0;
    if (folder_chars + name_chars + suffix_chars >= kCpfPathChars) {
        // A cut path could name another file.
        CPF_TRACE_ERROR("path of %ls does not fit %u characters", base_name, static_cast<unsigned>(kCpfPathChars));
        return 0;
    }
    for (wchar_t* path : {cpf_path, oxab_path}) {
        if (folder_chars != 0)
            std::wmemcpy(path, folder, folder_chars);
        std::wmemcpy(path + folder_chars, base_name, name_chars);
        path[folder_chars + name_chars] = L'\0';
    }
    if (add_suffix) {
        std::wcscat(cpf_path, kCpfSuffix);
        std::wcscat(oxab_path, kOxabSuffix);
    }
    return 1;
}

int32_t CpfStore::ReadFile(StatFingerprint* fingerprint)
{
    return ReadWholeFile(cpf_path, &file, fingerprint);
}

int32_t oxab_read_file(CpfStore* store)
{
    return ReadWholeFile(store->oxab_path, &store->tuning, nullptr);
}

int32_t CpfStore::Load()
{
    known = false;
    validated_ = false;
    StatFingerprint fingerprint;
    int32_t hr = ReadFile(&fingerprint);
    // A ".cpf" file that cannot be read ends the load. The ".oxab" file replaces only a tuning
    // blob that could not be taken from a ".cpf" file that was read.
    if (hr != CPF_S_OK)
        return hr;
    known = g_stat_store.Contains(fingerprint);
    if (known)
        CPF_TRACE("%ls is unchanged since it was loaded", cpf_path);
    else
        CPF_TRACE("%ls is loaded for the first time", cpf_path);

    hr = ExtractTuning(known);
    // The size test is needed because a parameter file without a tuning record yields success with
    // an empty view.
    if (hr != CPF_S_OK || tuning == nullptr || tuning->size == 0) {
        CPF_TRACE("%ls holds no tuning blob; reading %ls", cpf_path, oxab_path);
        hr = oxab_read_file(this);
        if (hr != CPF_S_OK)
            return hr;
    }
    if (ExtractSettingsContainer(known) != CPF_S_OK)
        CPF_TRACE("%ls: no settings container", cpf_path);
    if (ExtractDriverContainer(known) != CPF_S_OK)
        CPF_TRACE("%ls: no driver container", cpf_path);

    // Only a file that passed a full container test may skip it later: a rejected file is
    // tested again on every load.
    if (!known && validated_) {
        // The fingerprint is added only when Contains did not find it, so repeated loads of an
        // unchanged file do not add it again.
        if (cpf_stat_cache_add(g_stat_store, fingerprint))
            CPF_TRACE("fingerprint of %ls kept (%d in the cache)", cpf_path, g_stat_store.count);
        else
            CPF_TRACE_ERROR("no memory to keep the fingerprint of %ls", cpf_path);
    }
    return CPF_S_OK;
}

// Makes *field a view of one nested container. The file may be that container itself, which gives
// a view of all its bytes, or a parameter file in which the record with this id is looked up. When
// it is neither of them, *field stays null and the result is the argument neither. A parameter
// file without the record gives CPF_S_OK and an empty view, so callers must look at the size as
// well as the code.
int32_t CpfStore::ExtractNested(uint32_t magic, uint16_t id, ConfBlob** field, int32_t neither, bool known_file,
                                const char* what)
{
    if (file == nullptr) {
        CPF_TRACE_ERROR("%s: no file", what);
        return CPF_E_POINTER;
    }
    delete *field;
    *field = nullptr;

    bool walk = false;
    if (!known_file) {
        if (container_validate(file->data, file->size, QV_MAGIC_CPFF) == 0) {
            // The flag is not cleared between the three Extract calls: one passed test is enough,
            // and Load reads it after the last of them.
            validated_ = true;
            walk = true;
        } else if (container_validate(file->data, file->size, magic) == 0) {
            validated_ = true;
        } else {
            CPF_TRACE("%s: the file is neither a parameter file nor such a container", what);
            return neither;
        }
    } else {
        // A known file passed its test when it was first loaded; it is trusted for what it
        // was then: the container itself or a parameter file, nothing else.
        const uint32_t first = FirstWord(file);
        if (first == QV_MAGIC_CPFF) {
            walk = true;
        } else if (first != magic) {
            CPF_TRACE("%s: the file is neither a parameter file nor such a container", what);
            return neither;
        }
    }

    // The typed zero selects the offset constructor. A plain 0 would convert equally well to the
    // address parameter and make the call ambiguous.
    if (!walk) {
        *field = new (std::nothrow) ConfBlob(file, uint64_t{0}, file->size);
        if (*field == nullptr) {
            CPF_TRACE_ERROR("%s: no memory for the view", what);
            return CPF_E_OUTOFMEMORY;
        }
        CPF_TRACE("%s: the whole file, %llu bytes", what, static_cast<unsigned long long>(file->size));
        return CPF_S_OK;
    }

    const uint8_t* payload = nullptr;
    uint32_t payload_size = 0;
    // A known file skips the checksum but not this walk, which checks the sizes again and so keeps
    // the payload inside the file's bytes.
    if (container_find_record(file->data, file->size, id, kCpfNestedRecordType, &payload, &payload_size) != 0) {
        CPF_TRACE_ERROR("%s: malformed parameter file", what);
        return CPF_E_FAIL;
    }
    *field = payload != nullptr ? new (std::nothrow) ConfBlob(file, payload, payload_size)
                                : new (std::nothrow) ConfBlob(file, uint64_t{0}, uint64_t{0});
    if (*field == nullptr) {
        CPF_TRACE_ERROR("%s: no memory for the view", what);
        return CPF_E_OUTOFMEMORY;
    }
    CPF_TRACE("%s: record (%u, %u), %u bytes", what, static_cast<unsigned>(id),
              static_cast<unsigned>(kCpfNestedRecordType), static_cast<unsigned>(payload_size));
    return CPF_S_OK;
}

int32_t CpfStore::ExtractTuning(bool known_file)
{
    return ExtractNested(QV_MAGIC_OXAB, kCpfTuningRecordId, &tuning, CPF_E_FAIL, known_file, "tuning blob");
}

int32_t CpfStore::ExtractSettingsContainer(bool known_file)
{
    return ExtractNested(QV_MAGIC_HALB, kCpfSettingsRecordId, &settings_container, CPF_E_FAIL, known_file,
                         "settings container");
}

int32_t CpfStore::ExtractDriverContainer(bool known_file)
{
    // Passing CPF_S_OK makes a file without driver data a success that leaves driver_container
    // null, where the other two Extract methods report CPF_E_FAIL. Users of driver_container must
    // therefore test the pointer.
    return ExtractNested(QV_MAGIC_DRVB, kCpfDriverRecordId, &driver_container, CPF_S_OK, known_file,
                         "driver container");
}

int32_t cpf_store_create(const wchar_t* folder, const wchar_t* base_name, CpfStore** out)
{
    if (out == nullptr) {
        CPF_TRACE_ERROR("no out-pointer");
        return -1;
    }
    *out = nullptr;
    CpfStore* store = new (std::nothrow) CpfStore();
    if (store == nullptr) {
        CPF_TRACE_ERROR("no memory for the store");
        return -1;
    }
    // From here on, failures delete the store before returning. *out was cleared above and is set
    // only at the end, so a caller does not see a half-loaded store.
    if (store->BuildPaths(folder, base_name) == 0 || store->Load() != CPF_S_OK) {
        delete store;
        return -1;
    }
    // qv_binary_data counts in 32 bits; a larger ".oxab" file is no tuning blob.
    if (store->tuning == nullptr || store->tuning->size == 0 || store->tuning->size > UINT32_MAX) {
        CPF_TRACE_ERROR("%ls: no usable tuning blob", store->cpf_path);
        delete store;
        return -1;
    }
    // tuning_data borrows the blob's bytes, so it must be set again if tuning or file is ever
    // replaced.
    store->tuning_data.data = store->tuning->data;
    store->tuning_data.size = static_cast<uint32_t>(store->tuning->size);
    store->has_tuning = true;
    if (store->FillSettingsBlock() != 0)
        CPF_TRACE("%ls: no settings block", store->cpf_path);
    if (store->BuildPairLists() != 0)
        CPF_TRACE("%ls: no driver pairs", store->cpf_path);
    *out = store;
    return 0;
}

int cpf_multibyte_to_wide(const char* text, wchar_t* out, uint32_t capacity)
{
    return qv_narrow_to_wide(text, out, capacity) ? 1 : 0;
}

int32_t cpf_store_open(const char* folder, const char* base_name, CpfStore** out)
{
    if (out != nullptr)
        *out = nullptr;
    if (base_name == nullptr) {
        CPF_TRACE_ERROR("no base name");
        return -1;
    }
    // A null folder leaves this buffer empty, and the paths then consist of the base name alone,
    // relative to the working folder.
    wchar_t wide_folder[kCpfPathChars] = {};
    wchar_t wide_name[kCpfPathChars] = {};
    // A folder or name that does not convert is refused rather than dropped: an empty folder
    // would make the paths relative to the working folder.
    if ((folder != nullptr && cpf_multibyte_to_wide(folder, wide_folder, kCpfPathChars) == 0) ||
        cpf_multibyte_to_wide(base_name, wide_name, kCpfPathChars) == 0) {
        CPF_TRACE_ERROR("folder or base name does not convert to a path");
        return -1;
    }
    return cpf_store_create(wide_folder, wide_name, out);
}
