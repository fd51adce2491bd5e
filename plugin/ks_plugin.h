// The camera filter's media-interface object, loaded by the Kernel Streaming proxy.
#pragma once

#include "platform/com/object.h"

class CKSPlugin final : public Com::UnknownObject {
public:
    static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out)
    {
        return Com::CreateObject<CKSPlugin>(outer, iid, out);
    }
    static void ObjectMain(bool) {}
};
