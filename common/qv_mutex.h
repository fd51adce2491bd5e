#ifndef QV_COMMON_QV_MUTEX_H
#define QV_COMMON_QV_MUTEX_H

/* A plain mutex for the C libraries, in both builds: POSIX threads natively and the
 * toolchain's POSIX threads on Windows (mingw-w64 lacks C11 <threads.h>). Unnamed, not
 * recursive, waits without time-out. */

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_mutex {
    pthread_mutex_t handle;
} qv_mutex;

/* 0 on success. */
static inline int qv_mutex_init(qv_mutex* m)
{
    return pthread_mutex_init(&m->handle, NULL);
}

static inline void qv_mutex_destroy(qv_mutex* m)
{
    pthread_mutex_destroy(&m->handle);
}

static inline void qv_mutex_lock(qv_mutex* m)
{
    pthread_mutex_lock(&m->handle);
}

static inline void qv_mutex_unlock(qv_mutex* m)
{
    pthread_mutex_unlock(&m->handle);
}

#ifdef __cplusplus
}
#endif

#endif
