// Descriptions of media SDK plugins gathered when a session opens: plugin libraries next to a
// runtime, plugins registered in the registry, plugin folders beside the host executable.
// The lists are only read from these places; nothing loads a plugin.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "encode/vmq_registry_key.h"
#include "encode/vmq_vector.h"

struct VMQ_DISP_HANDLE;

namespace VMQ {

constexpr uint32_t kPluginPathChars = 4096;

struct PluginDescriptionRecord {
    uint16_t pluginVersion;
    uint16_t apiMinor;
    uint16_t apiMajor;
    uint8_t uid[16];
    uint32_t type;
    uint32_t codecId;
    wchar_t path[kPluginPathChars];
    char reserved[4096];  // no storage fills it
    uint8_t inFolder;
    uint8_t isDefault;
};

class VMQPluginStorageBase : public VMQVector<PluginDescriptionRecord> {
public:
    explicit VMQPluginStorageBase(uint32_t apiVersion) : apiVersion_(apiVersion) {}
    uint32_t ApiVersion() const { return apiVersion_; }

protected:
    uint32_t apiVersion_;
};

// storage 0: the current user's registry, 1: the machine's. With a Dispatch subkey name the
// plugins registered under that runtime entry, otherwise the public plugin key.
class VMQPluginsInHive : public VMQPluginStorageBase {
public:
    VMQPluginsInHive(uint32_t storage, const wchar_t* dispatchSubkey, uint32_t apiVersion);

    // Reads the subkeys of an open plugin key into `count` records, each at its enumeration
    // index; subkeys beyond the count (added after it was read) are left out.
    void ReadEntries(const RegistryKey& key, uint32_t count);
};

// Plugin folders (named by the plugin's 16-byte id in hexadecimal) beside the host executable.
class VMQPluginsInFS : public VMQPluginStorageBase {
public:
    explicit VMQPluginsInFS(uint32_t apiVersion);
    // The same over another folder (ending with a backslash); for tests.
    VMQPluginsInFS(uint32_t apiVersion, const std::wstring& folder);

private:
    void Scan(const std::wstring& folder);
    bool ReadConfig(FILE* file, PluginDescriptionRecord* record);

    uint8_t sawPluginVersion_ = 0;
    uint8_t sawApiVersion_ = 0;
};

// The default plugin library next to a runtime module of the given library kind.
class VMQDefaultPlugins : public VMQPluginStorageBase {
public:
    VMQDefaultPlugins(uint32_t apiVersion, HMODULE runtime, uint32_t libraryKind);
};

class VMQPluginFactory {
public:
    struct FactoryRecord {
        uint32_t type;
        HMODULE module;
    };

    explicit VMQPluginFactory(VMQ_DISP_HANDLE* owner) : owner_(owner) {}
    ~VMQPluginFactory() { Close(); }
    VMQPluginFactory(const VMQPluginFactory&) = delete;
    VMQPluginFactory& operator=(const VMQPluginFactory&) = delete;

    // Undoes the registrations through the owning session, frees the plugin modules, empties.
    void Close();
    uint32_t Count() const { return records_.Count(); }

private:
    VMQVector<FactoryRecord> records_;
    VMQ_DISP_HANDLE* owner_;
};

}  // namespace VMQ
