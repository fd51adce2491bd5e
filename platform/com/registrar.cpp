#include "platform/com/registrar.h"

#include <cwctype>

namespace Com {
namespace {

constexpr int kMaxDepth = 32;  // deeper nesting than any real script: refuse, don't recurse on

struct Token {
    enum class Kind { End, Open, Close, Equals, Word, Quoted } kind = Kind::End;
    std::wstring text;
};

bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        if (std::towupper(a[i]) != std::towupper(b[i]))
            return false;
    }
    return i == a.size() && b[i] == 0;
}

std::wstring Upper(std::wstring s)
{
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

class Parser {
public:
    Parser(const std::wstring& text, const std::map<std::wstring, std::wstring>& replacements)
        : text_(text), replacements_(replacements) {}

    HRESULT Script(std::vector<RegRoot>* roots)
    {
        for (;;) {
            Token t;
            if (!Next(&t))
                return kScriptSyntaxError;
            if (t.kind == Token::Kind::End)
                return S_OK;
            RegRoot root;
            if (t.kind != Token::Kind::Word || !Hive(t.text, &root.hive))
                return kScriptSyntaxError;
            if (!Expect(Token::Kind::Open))
                return kScriptSyntaxError;
            HRESULT hr = Keys(&root.keys, 1, /*allowValues=*/false);
            if (FAILED(hr))
                return hr;
            roots->push_back(std::move(root));
        }
    }

private:
    // Reads keys (and, inside a key, values) up to the closing brace.
    HRESULT Keys(std::vector<RegKey>* keys, int depth, bool allowValues, RegKey* owner = nullptr)
    {
        if (depth > kMaxDepth)
            return kScriptSyntaxError;
        for (;;) {
            Token t;
            if (!Next(&t))
                return kScriptSyntaxError;
            if (t.kind == Token::Kind::Close)
                return S_OK;
            if (t.kind != Token::Kind::Word && t.kind != Token::Kind::Quoted)
                return kScriptSyntaxError;

            if (t.kind == Token::Kind::Word && EqualsNoCase(t.text, L"val")) {
                if (!allowValues)  // a value outside any key
                    return kScriptSyntaxError;
                RegValue v;
                Token name;
                if (!Next(&name) || !IsName(name) || !Expect(Token::Kind::Equals) || !TypedValue(&v))
                    return kScriptSyntaxError;
                v.name = name.text;
                owner->values.push_back(std::move(v));
                continue;
            }

            RegKey key;
            if (t.kind == Token::Kind::Word) {
                if (EqualsNoCase(t.text, L"ForceRemove"))
                    key.flag = RegKey::Flag::ForceRemove;
                else if (EqualsNoCase(t.text, L"NoRemove"))
                    key.flag = RegKey::Flag::NoRemove;
                else if (EqualsNoCase(t.text, L"Delete"))
                    key.flag = RegKey::Flag::Delete;
                if (key.flag != RegKey::Flag::None && !Next(&t))
                    return kScriptSyntaxError;
            }
            if (!IsName(t))
                return kScriptSyntaxError;
            key.name = t.text;

            Token after;
            if (!Peek(&after))
                return kScriptSyntaxError;
            if (after.kind == Token::Kind::Equals) {
                Next(&after);
                if (!TypedValue(&key.defaultValue))
                    return kScriptSyntaxError;
                key.hasDefault = true;
                if (!Peek(&after))
                    return kScriptSyntaxError;
            }
            if (after.kind == Token::Kind::Open) {
                Next(&after);
                HRESULT hr = Keys(&key.subkeys, depth + 1, /*allowValues=*/true, &key);
                if (FAILED(hr))
                    return hr;
            }
            keys->push_back(std::move(key));
        }
    }

    static bool IsName(const Token& t)
    {
        return (t.kind == Token::Kind::Word || t.kind == Token::Kind::Quoted) && !t.text.empty();
    }

    bool TypedValue(RegValue* v)
    {
        Token type, value;
        if (!Next(&type) || type.kind != Token::Kind::Word || !Next(&value))
            return false;
        if (EqualsNoCase(type.text, L"s")) {
            if (value.kind != Token::Kind::Quoted)
                return false;
            v->kind = RegValue::Kind::String;
            v->text = value.text;
            return true;
        }
        if (EqualsNoCase(type.text, L"m")) {
            if (value.kind != Token::Kind::Quoted)
                return false;
            v->kind = RegValue::Kind::MultiString;
            // "\0" separates the strings of a multi-string value.
            std::wstring out;
            for (size_t i = 0; i < value.text.size(); ++i) {
                if (value.text[i] == L'\\' && i + 1 < value.text.size() && value.text[i + 1] == L'0') {
                    out.push_back(L'\0');
                    ++i;
                } else {
                    out.push_back(value.text[i]);
                }
            }
            v->text = out;
            return true;
        }
        if (EqualsNoCase(type.text, L"d")) {
            if (value.kind != Token::Kind::Word && value.kind != Token::Kind::Quoted)
                return false;
            v->kind = RegValue::Kind::Dword;
            return ParseDword(value.text, &v->dword);
        }
        if (EqualsNoCase(type.text, L"b")) {
            if (value.kind != Token::Kind::Word && value.kind != Token::Kind::Quoted)
                return false;
            v->kind = RegValue::Kind::Binary;
            return ParseHex(value.text, &v->bytes);
        }
        return false;
    }

    static bool ParseDword(const std::wstring& s, DWORD* out)
    {
        if (s.empty())
            return false;
        unsigned long long value = 0;
        size_t i = 0;
        unsigned base = 10;
        if (s.size() > 2 && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) {
            base = 16;
            i = 2;
        }
        for (; i < s.size(); ++i) {
            int digit = HexDigit(s[i]);
            if (digit < 0 || static_cast<unsigned>(digit) >= base)
                return false;
            value = value * base + static_cast<unsigned>(digit);
            if (value > 0xFFFFFFFFull)
                return false;
        }
        *out = static_cast<DWORD>(value);
        return true;
    }

    static bool ParseHex(const std::wstring& s, std::vector<BYTE>* out)
    {
        if (s.size() % 2 != 0)
            return false;
        out->clear();
        for (size_t i = 0; i < s.size(); i += 2) {
            int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            out->push_back(static_cast<BYTE>(hi * 16 + lo));
        }
        return true;
    }

    static int HexDigit(wchar_t c)
    {
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        if (c >= L'a' && c <= L'f')
            return c - L'a' + 10;
        if (c >= L'A' && c <= L'F')
            return c - L'A' + 10;
        return -1;
    }

    static bool Hive(const std::wstring& name, HKEY* hive)
    {
        static const struct { const wchar_t* shortName; const wchar_t* longName; HKEY hive; } kHives[] = {
            {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
            {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
            {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
            {L"HKU", L"HKEY_USERS", HKEY_USERS},
            {L"HKCC", L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
        };
        for (const auto& h : kHives) {
            if (EqualsNoCase(name, h.shortName) || EqualsNoCase(name, h.longName)) {
                *hive = h.hive;
                return true;
            }
        }
        return false;
    }

    bool Expect(Token::Kind kind)
    {
        Token t;
        return Next(&t) && t.kind == kind;
    }

    bool Peek(Token* t)
    {
        size_t saved = pos_;
        bool ok = Next(t);
        pos_ = saved;
        return ok;
    }

    // False on a lexical error (unterminated quote, bad replacement).
    bool Next(Token* t)
    {
        while (pos_ < text_.size() && std::iswspace(text_[pos_]))
            ++pos_;
        t->text.clear();
        if (pos_ >= text_.size()) {
            t->kind = Token::Kind::End;
            return true;
        }
        wchar_t c = text_[pos_];
        std::wstring raw;
        if (c == L'\'') {
            t->kind = Token::Kind::Quoted;
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size())
                    return false;
                if (text_[pos_] == L'\'') {
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == L'\'') {  // '' is a quote
                        raw.push_back(L'\'');
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                raw.push_back(text_[pos_++]);
            }
        } else {
            // Tokens are separated by white space, so that a key named {GUID} stays one name.
            while (pos_ < text_.size()) {
                wchar_t d = text_[pos_];
                if (std::iswspace(d) || d == L'\'')
                    break;
                raw.push_back(d);
                ++pos_;
            }
            if (raw == L"{" || raw == L"}" || raw == L"=") {
                t->kind = raw == L"{" ? Token::Kind::Open : raw == L"}" ? Token::Kind::Close : Token::Kind::Equals;
                return true;
            }
            t->kind = Token::Kind::Word;
        }
        return Replace(raw, &t->text);
    }

    // Replacements apply inside a token only, so a replacement value can never change the
    // structure of the script.
    bool Replace(const std::wstring& raw, std::wstring* out) const
    {
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != L'%') {
                out->push_back(raw[i]);
                continue;
            }
            size_t end = raw.find(L'%', i + 1);
            if (end == std::wstring::npos)
                return false;
            if (end == i + 1) {  // %% is a percent sign
                out->push_back(L'%');
            } else {
                auto it = replacements_.find(Upper(raw.substr(i + 1, end - i - 1)));
                if (it == replacements_.end())
                    return false;
                out->append(it->second);
            }
            i = end;
        }
        return true;
    }

    const std::wstring& text_;
    const std::map<std::wstring, std::wstring>& replacements_;
    size_t pos_ = 0;
};

HRESULT FromWin32(LONG error)
{
    return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}

bool IsMissing(LONG error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

HRESULT SetValue(HKEY key, const RegValue& v)
{
    const wchar_t* name = v.name.empty() ? nullptr : v.name.c_str();
    LONG err = ERROR_SUCCESS;
    switch (v.kind) {
    case RegValue::Kind::String:
        err = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                             static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t)));
        break;
    case RegValue::Kind::MultiString: {
        std::wstring data = v.text;
        data.push_back(L'\0');
        data.push_back(L'\0');
        err = RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size() * sizeof(wchar_t)));
        break;
    }
    case RegValue::Kind::Dword:
        err = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.dword), sizeof(DWORD));
        break;
    case RegValue::Kind::Binary:
        err = RegSetValueExW(key, name, 0, REG_BINARY, v.bytes.empty() ? nullptr : v.bytes.data(),
                             static_cast<DWORD>(v.bytes.size()));
        break;
    }
    return FromWin32(err);
}

HRESULT RegisterKey(HKEY parent, const RegKey& k)
{
    if (k.flag == RegKey::Flag::Delete) {
        LONG err = RegDeleteTreeW(parent, k.name.c_str());
        if (!IsMissing(err) && err != ERROR_SUCCESS)
            return FromWin32(err);
        err = RegDeleteKeyW(parent, k.name.c_str());
        return IsMissing(err) ? S_OK : FromWin32(err);
    }
    if (k.flag == RegKey::Flag::ForceRemove) {
        LONG err = RegDeleteTreeW(parent, k.name.c_str());
        if (err == ERROR_SUCCESS)
            err = RegDeleteKeyW(parent, k.name.c_str());
        if (!IsMissing(err) && err != ERROR_SUCCESS)
            return FromWin32(err);
    }
    HKEY key = nullptr;
    LONG err = RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (err != ERROR_SUCCESS)
        return FromWin32(err);
    HRESULT hr = S_OK;
    if (k.hasDefault)
        hr = SetValue(key, k.defaultValue);
    for (size_t i = 0; SUCCEEDED(hr) && i < k.values.size(); ++i)
        hr = SetValue(key, k.values[i]);
    for (size_t i = 0; SUCCEEDED(hr) && i < k.subkeys.size(); ++i)
        hr = RegisterKey(key, k.subkeys[i]);
    RegCloseKey(key);
    return hr;
}

HRESULT UnregisterKey(HKEY parent, const RegKey& k)
{
    if (k.flag == RegKey::Flag::Delete)
        return S_OK;
    if (k.flag == RegKey::Flag::ForceRemove) {
        LONG err = RegDeleteTreeW(parent, k.name.c_str());
        if (err == ERROR_SUCCESS)
            err = RegDeleteKeyW(parent, k.name.c_str());
        return IsMissing(err) ? S_OK : FromWin32(err);
    }
    HKEY key = nullptr;
    LONG err = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_READ | KEY_WRITE, &key);
    if (IsMissing(err))
        return S_OK;
    if (err != ERROR_SUCCESS)
        return FromWin32(err);
    HRESULT first = S_OK;
    for (const auto& sub : k.subkeys) {
        HRESULT hr = UnregisterKey(key, sub);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    if (k.flag == RegKey::Flag::NoRemove) {
        RegCloseKey(key);
        return first;
    }
    for (const auto& v : k.values)
        RegDeleteValueW(key, v.name.c_str());
    DWORD subkeyCount = 0;
    err = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeyCount, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    // A key that still holds someone else's subkeys stays; only our values went.
    if (err == ERROR_SUCCESS && subkeyCount == 0) {
        err = RegDeleteKeyW(parent, k.name.c_str());
        if (!IsMissing(err) && err != ERROR_SUCCESS && SUCCEEDED(first))
            first = FromWin32(err);
    }
    return first;
}

}  // namespace

void Registrar::AddReplacement(const std::wstring& name, const std::wstring& value)
{
    replacements_[Upper(name)] = value;
}

HRESULT Registrar::Parse(const std::wstring& script, std::vector<RegRoot>* roots) const
{
    roots->clear();
    Parser parser(script, replacements_);
    HRESULT hr = parser.Script(roots);
    if (FAILED(hr))
        roots->clear();
    return hr;
}

HRESULT Registrar::Run(const std::wstring& script, bool doRegister)
{
    std::vector<RegRoot> roots;
    HRESULT hr = Parse(script, &roots);
    if (FAILED(hr))
        return hr;
    HRESULT first = S_OK;
    for (const auto& root : roots) {
        for (const auto& key : root.keys) {
            hr = doRegister ? RegisterKey(root.hive, key) : UnregisterKey(root.hive, key);
            if (FAILED(hr)) {
                if (doRegister)
                    return hr;
                if (SUCCEEDED(first))
                    first = hr;
            }
        }
    }
    return first;
}

HRESULT Registrar::StringRegister(const std::wstring& script) { return Run(script, true); }
HRESULT Registrar::StringUnregister(const std::wstring& script) { return Run(script, false); }

HRESULT Registrar::LoadScript(HMODULE module, UINT id, std::wstring* script) const
{
    HRSRC res = FindResourceExW(module, L"REGISTRY", MAKEINTRESOURCEW(id),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (res == nullptr)
        res = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    if (res == nullptr)
        return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
    HGLOBAL loaded = LoadResource(module, res);
    DWORD size = SizeofResource(module, res);
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (bytes == nullptr)
        return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
    script->clear();
    if (size == 0)
        return S_OK;
    if (size > 0x7FFFFFFF)
        return kScriptSyntaxError;
    int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size), nullptr, 0);
    if (wide <= 0)
        return kScriptSyntaxError;
    script->resize(static_cast<size_t>(wide));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size), &(*script)[0], wide);
    // A resource may carry a terminating NUL; it is not part of the script.
    while (!script->empty() && script->back() == L'\0')
        script->pop_back();
    return S_OK;
}

HRESULT Registrar::ResourceRegister(HMODULE module, UINT id)
{
    std::wstring script;
    HRESULT hr = LoadScript(module, id, &script);
    return FAILED(hr) ? hr : StringRegister(script);
}

HRESULT Registrar::ResourceUnregister(HMODULE module, UINT id)
{
    std::wstring script;
    HRESULT hr = LoadScript(module, id, &script);
    return FAILED(hr) ? hr : StringUnregister(script);
}

}  // namespace Com
