#ifndef QV_COMMON_WIDE_PATH_H
#define QV_COMMON_WIDE_PATH_H

/* Files named by wide-character paths, the same calls on both builds.
 *
 * Windows takes wide paths as they are (UTF-16, _wfopen and _wstat64) and narrow text in the
 * ANSI code page. The native build has 32-bit wchar_t: a wide path is a string of code points
 * that is encoded as UTF-8 for the C library, and narrow text is UTF-8. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A file's status as the platform's stat call reports it, in a fixed layout without padding so
 * that two records can be compared byte for byte. Times are seconds and nanoseconds since
 * 1970; Windows reports whole seconds (nanoseconds 0) and the creation time as change time. */
typedef struct qv_file_status {
    uint64_t device;
    uint64_t inode;
    uint32_t mode;
    uint32_t links;
    uint32_t user;
    uint32_t group;
    uint64_t raw_device;
    int64_t size;
    int64_t access_time;
    int64_t modification_time;
    int64_t change_time;
    uint32_t access_ns;
    uint32_t modification_ns;
    uint32_t change_ns;
    uint32_t reserved; /* always 0 */
} qv_file_status;

/* Opens a file by wide path; mode is an fopen mode ("rb", "wb"). Null when the path cannot be
 * encoded, names a folder, or the open fails. */
FILE* qv_wide_fopen(const wchar_t* path, const char* mode);

/* Seeks to the end, takes the position as the length and seeks back to the start. */
bool qv_file_length(FILE* file, uint64_t* length);

/* The file's status by path; the record is zero-filled first. */
bool qv_wide_stat(const wchar_t* path, qv_file_status* out);

/* Converts narrow text in the system's encoding into out when the wide form, terminator
 * included, fits in capacity wide characters; otherwise (also for text that is not valid in
 * that encoding) returns false and writes nothing. */
bool qv_narrow_to_wide(const char* text, wchar_t* out, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
