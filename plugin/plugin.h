// The per-pin Media Foundation transform.
#pragma once

#include "platform/com/object.h"

class CPlugin final : public Com::UnknownObject {
public:
    static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out)
    {
        return Com::CreateObject<CPlugin>(outer, iid, out);
    }
    static void ObjectMain(bool) {}
};
