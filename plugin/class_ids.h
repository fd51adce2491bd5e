#pragma once

#include <windows.h>

namespace Plugin {

// {5CDB3151-134C-4622-8E44-FAA9158D2F4C}
constexpr CLSID kClsidPlugin = {0x5cdb3151, 0x134c, 0x4622, {0x8e, 0x44, 0xfa, 0xa9, 0x15, 0x8d, 0x2f, 0x4c}};
// {FEB9695C-C7DF-4D40-8019-00FA047288FF}
constexpr CLSID kClsidKSPlugin = {0xfeb9695c, 0xc7df, 0x4d40, {0x80, 0x19, 0x00, 0xfa, 0x04, 0x72, 0x88, 0xff}};
// {B9203556-CFBB-4023-87C9-E42A86BD48B3}
constexpr GUID kTypeLibId = {0xb9203556, 0xcfbb, 0x4023, {0x87, 0xc9, 0xe4, 0x2a, 0x86, 0xbd, 0x48, 0xb3}};

constexpr wchar_t kAppId[] = L"{325A0631-E4A1-424B-AA96-C57E2600CCA4}";

// Registration scripts held as "REGISTRY" resources.
constexpr UINT kModuleScriptId = 101;
constexpr UINT kPluginScriptId = 106;
constexpr UINT kKSPluginScriptId = 202;

}  // namespace Plugin
