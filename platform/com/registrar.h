// Registration scripts in the registrar syntax of COM servers (HKCR { ... } blocks with
// ForceRemove, NoRemove, Delete, val, s/d/b/m values and %NAME% replacements), applied to
// the registry. A script is parsed completely before anything is written, so a malformed
// script writes nothing.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Com {

// Parse errors and unknown replacements: the code the platform registrar uses for them.
constexpr HRESULT kScriptSyntaxError = DISP_E_EXCEPTION;

struct RegValue {
    enum class Kind { String, Dword, Binary, MultiString };
    std::wstring name;   // empty: the key's default value
    Kind kind = Kind::String;
    std::wstring text;   // String, MultiString (NUL-separated)
    DWORD dword = 0;
    std::vector<BYTE> bytes;
};

struct RegKey {
    enum class Flag { None, ForceRemove, NoRemove, Delete };
    std::wstring name;
    Flag flag = Flag::None;
    bool hasDefault = false;
    RegValue defaultValue;
    std::vector<RegValue> values;
    std::vector<RegKey> subkeys;
};

struct RegRoot {
    HKEY hive = nullptr;
    std::vector<RegKey> keys;
};

class Registrar {
public:
    void AddReplacement(const std::wstring& name, const std::wstring& value);
    void ClearReplacements() { replacements_.clear(); }

    // Text of a script; register writes its keys, unregister removes them.
    HRESULT StringRegister(const std::wstring& script);
    HRESULT StringUnregister(const std::wstring& script);
    // A script held as a "REGISTRY" resource of a module, language US English.
    HRESULT ResourceRegister(HMODULE module, UINT id);
    HRESULT ResourceUnregister(HMODULE module, UINT id);

    // Parses a script after replacement; exposed for tests of the syntax.
    HRESULT Parse(const std::wstring& script, std::vector<RegRoot>* roots) const;

private:
    HRESULT Run(const std::wstring& script, bool doRegister);
    HRESULT LoadScript(HMODULE module, UINT id, std::wstring* script) const;

    std::map<std::wstring, std::wstring> replacements_;  // keys upper-case
};

}  // namespace Com
