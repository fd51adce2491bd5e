#ifndef QV_TUNING_CPF_STORE_H
#define QV_TUNING_CPF_STORE_H

// The tuning store: loads one camera's parameter file (".cpf", a "CPFF" container nesting the
// tuning blob "OXAB", the settings container "HALB" and the driver container "DRVB") and hands
// out the tuning blob, the settings block and the driver pair lists. When the file holds no
// tuning blob, the blob comes from the ".oxab" file beside it.

#include <cstddef>
#include <cstdint>

#include "qv/qv_binary_data.h"
#include "tuning/conf_blob.h"
#include "tuning/stat_store.h"

// Results inside the store carry the values of the platform's HRESULTs.
constexpr int32_t CPF_S_OK = 0;
constexpr int32_t CPF_E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t CPF_E_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t CPF_E_INVALIDARG = static_cast<int32_t>(0x80070057u);
constexpr int32_t CPF_E_POINTER = static_cast<int32_t>(0x80004003u);

// Characters of each path, terminator included.
constexpr size_t kCpfPathChars = 260;

// Entry kinds of the settings tree.
constexpr uint16_t kCpfKindGroup = 0x4000;
constexpr uint16_t kCpfKindFixed16_16 = 0x0800;
constexpr uint16_t kCpfKindUnused = 0x2000;
constexpr uint16_t kCpfKindSkipped = 0x8000;  // a bit; top-level entries with it are dropped

// Record ids and types of the nested containers.
constexpr uint16_t kCpfTuningRecordId = 1;
constexpr uint16_t kCpfDriverRecordId = 2;
constexpr uint16_t kCpfSettingsRecordId = 3;
constexpr uint8_t kCpfNestedRecordType = 2;
constexpr uint16_t kCpfSettingsTreeRecordId = 3;  // in "HALB"
constexpr uint16_t kCpfPairRecordId = 2;          // in "DRVB"

// One entry of the settings tree. value holds the raw bits; for a fixed-point entry the bits
// of the converted float; for a top-level group entry after parsing, its index in the groups.
struct CpfSettingsEntry {
    uint16_t kind;
    uint16_t key;
    uint32_t value;
};

struct CpfSettingsList {
    uint32_t count;
    CpfSettingsEntry* entries;
};

struct CpfSettingsGroups {
    uint32_t count;
    CpfSettingsList* lists;  // one per group entry, in the order of the top-level table
};

// Flags of CpfSettingsBlock::present.
enum : uint32_t {
    kCpfHasGroup106 = 0x1,
    kCpfHasGroup108 = 0x4,
    kCpfHasGroup109 = 0x8,
    kCpfHasGroup110 = 0x10,
    kCpfHasGroup111Time = 0x20,
    kCpfHasGroup112 = 0x40,
    kCpfHasGroup105 = 0x80,
    kCpfHasGroup113 = 0x100
};

constexpr uint32_t kCpfGroup111Records = 10;
constexpr uint32_t kCpfGroup113Records = 5;
constexpr uint32_t kCpfGroup113Key32Max = 100;

// One group 111: keys 21, 30, 31 raw, then keys 25 to 29 as micro-units.
struct CpfGroup111Record {
    uint32_t key21;
    uint32_t key30;
    uint32_t key31;
    float key25;
    float key26;
    float key27;
    float key28;
    float key29;
};
static_assert(sizeof(CpfGroup111Record) == 32, "eight words");

// One group 113: keys 30, 31, 12, 13, 32.
struct CpfGroup113Record {
    uint32_t key30;
    uint32_t key31;
    uint32_t key12;
    uint32_t key13;
    uint32_t key32;
};
static_assert(sizeof(CpfGroup113Record) == 20, "five words");

// The driver and control settings read from the settings tree, in the order the engine reads
// them.
struct CpfSettingsBlock {
    uint32_t present;
    int32_t g106_key14;
    int32_t g106_key15;
    uint32_t g108_key21;
    uint32_t g108_key3;
    uint32_t g109_key22;
    uint32_t g109_key23;
    uint32_t g110_key21;
    uint32_t g110_key24;
    uint8_t g111_count;
    CpfGroup111Record g111_records[kCpfGroup111Records];
    uint32_t g112_key21;
    uint32_t iso_min;  // lowest sensor sensitivity (ISO) the camera offers
    uint32_t iso_max;  // highest
    uint32_t g113_count;
    CpfGroup113Record g113_records[kCpfGroup113Records];
};
static_assert(offsetof(CpfSettingsBlock, g110_key24) == 32, "layout");
static_assert(offsetof(CpfSettingsBlock, g111_count) == 36, "layout");
static_assert(offsetof(CpfSettingsBlock, g111_records) == 40, "layout");
static_assert(offsetof(CpfSettingsBlock, g112_key21) == 360, "layout");
static_assert(offsetof(CpfSettingsBlock, iso_min) == 364, "layout");
static_assert(offsetof(CpfSettingsBlock, g113_count) == 372, "layout");
static_assert(offsetof(CpfSettingsBlock, g113_records) == 376, "layout");
static_assert(sizeof(CpfSettingsBlock) == 476, "layout");

struct CpfPair {
    uint32_t first;
    uint32_t second;
};
static_assert(sizeof(CpfPair) == 8, "two words");

// The driver pairs, split at the last separator (0xFFFFFFFF, 0xFFFFFFFF): head goes to the
// driver as sensor-control property 13, tail as property 17.
struct CpfPairLists {
    uint32_t tail_count;
    CpfPair* tail;
    uint32_t head_count;
    CpfPair* head;
};

class CpfStore {
public:
    CpfStore() = default;
    virtual ~CpfStore();

    CpfStore(const CpfStore&) = delete;
    CpfStore& operator=(const CpfStore&) = delete;

    // Valid until the store is destroyed; null when the file had no such part.
    const qv_binary_data* GetTuningData() const;
    const CpfSettingsBlock* GetSettingsBlock() const;
    const CpfPairLists* GetPairLists() const;

    // The steps of cpf_store_create, in its order. BuildPaths answers 1 or 0, the settings
    // block and pair lists 0 or -1 (or an error), the others a result code.
    int BuildPaths(const wchar_t* folder, const wchar_t* base_name);
    int32_t ReadFile(StatFingerprint* fingerprint);
    int32_t Load();
    int32_t ExtractTuning(bool known);
    int32_t ExtractSettingsContainer(bool known);
    int32_t ExtractDriverContainer(bool known);
    int32_t ParseSettingsTree();
    int32_t FillSettingsBlock();
    int32_t BuildPairLists();

    bool known = false;
    wchar_t cpf_path[kCpfPathChars] = {};
    wchar_t oxab_path[kCpfPathChars] = {};
    ConfBlob* file = nullptr;
    ConfBlob* tuning = nullptr;
    ConfBlob* settings_container = nullptr;
    ConfBlob* driver_container = nullptr;
    CpfSettingsList settings_entries = {};
    CpfSettingsGroups settings_groups = {};
    const uint8_t* pair_data = nullptr;
    uint32_t pair_bytes = 0;
    bool has_tuning = false;
    bool has_settings = false;
    bool has_pairs = false;
    qv_binary_data tuning_data = {};
    CpfSettingsBlock settings = {};
    CpfPairLists pairs = {};

private:
    int32_t ExtractNested(uint32_t magic, uint16_t id, ConfBlob** field, int32_t neither, bool known,
                          const char* what);
    void FreeSettingsTree();
    void FreePairLists();

    // Set when the whole file passed a container test; only such a file is fingerprinted.
    bool validated_ = false;
};

// Reads the "whole file" of oxab_path into the store's tuning blob, without looking at it.
int32_t oxab_read_file(CpfStore* store);

// folder (may be null) and base_name in the system's narrow encoding; 0 with the store in
// *store, or -1.
int32_t cpf_store_open(const char* folder, const char* base_name, CpfStore** store);
int32_t cpf_store_create(const wchar_t* folder, const wchar_t* base_name, CpfStore** store);

// 1 after converting text into out when the wide form with its terminator fits in capacity
// wide characters; else 0 and nothing written.
int cpf_multibyte_to_wide(const char* text, wchar_t* out, uint32_t capacity);

#endif
