// IUnknown of a reference-counted object with one interface besides it, made with one
// reference and deleted with the last.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

// Answers QueryInterface for IUnknown and Interface with one and the same pointer, and counts
// references atomically so that threads may share the object. Instances must come from new, since
// the last Release deletes them.
template <class Interface>
class OneInterface : public Interface {
public:
    OneInterface() = default;
    OneInterface(const OneInterface&) = delete;
    OneInterface& operator=(const OneInterface&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // Kept in a local because the member is gone after the delete.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // Virtual, so that Release destroys the derived object.
    virtual ~OneInterface() = default;

private:
    std::atomic<ULONG> references_{1};
};
