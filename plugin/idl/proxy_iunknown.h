/* Force-included into the generated proxy file: mingw's unknwn.h declares
 * these IUnknown proxy thunks (exported by rpcrt4) only for C++. */
#ifndef PROXY_IUNKNOWN_H
#define PROXY_IUNKNOWN_H

#include <objbase.h>

#ifdef __cplusplus
extern "C" {
#endif

HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown *This, REFIID riid, void **ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown *This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown *This);

#ifdef __cplusplus
}
#endif

#endif /* PROXY_IUNKNOWN_H */
