/*
 * Holds or borrows the bytes of a blob. One constructor allocates, the two view constructors point
 * into a parent after a bounds test, and the destructor frees only allocated bytes. Failures are
 * traced and not thrown, so callers learn of them from the blob's fields.
 */
#include "tuning/conf_blob.h"

#include <cstdlib>

#include "tuning/cpf_store_trace.h"

ConfBlob::ConfBlob(uint64_t n)
{
    if (n == 0)
        return;
    data = static_cast<uint8_t*>(n <= SIZE_MAX ? std::malloc(static_cast<size_t>(n)) : nullptr);
    if (data == nullptr) {
        CPF_TRACE_ERROR("blob: no memory for %llu bytes", static_cast<unsigned long long>(n));
        return;
    }
    size = n;
}

ConfBlob::ConfBlob(const ConfBlob* parent, uint64_t offset, uint64_t length)
{
    // Subtracting after the offset test avoids the sum offset + length, which could wrap. In a
    // parent of 100 bytes, offset 90 admits a length of up to 10.
    if (parent == nullptr || offset > parent->size || length > parent->size - offset) {
        CPF_TRACE_ERROR("blob: view of %llu bytes at %llu is outside its parent",
                        static_cast<unsigned long long>(length), static_cast<unsigned long long>(offset));
        return;
    }
    data = parent->data + offset;
    size = length;
    is_view = true;
}

ConfBlob::ConfBlob(const ConfBlob* parent, const uint8_t* address, uint64_t length)
{
    // Compared as integers: the address may come from anywhere.
    const uintptr_t base = parent != nullptr ? reinterpret_cast<uintptr_t>(parent->data) : 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    if (parent == nullptr || at < base || at - base > parent->size || length > parent->size - (at - base)) {
        CPF_TRACE_ERROR("blob: view of %llu bytes is outside its parent", static_cast<unsigned long long>(length));
        return;
    }
    data = parent->data + (at - base);
    size = length;
    is_view = true;
}

ConfBlob::~ConfBlob()
{
    if (!is_view)
        std::free(data);
}
