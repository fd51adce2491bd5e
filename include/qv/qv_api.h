#ifndef QV_API_H
#define QV_API_H

/* Visibility of the exported C interface of the imaging libraries. */
#if defined(_WIN32)
#  if defined(QV_BUILDING_LIBRARY)
#    define QV_API __declspec(dllexport)
#  else
#    define QV_API
#  endif
#else
#  define QV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define QV_EXTERN_C_BEGIN extern "C" {
#  define QV_EXTERN_C_END }
#else
#  define QV_EXTERN_C_BEGIN
#  define QV_EXTERN_C_END
#endif

#endif
