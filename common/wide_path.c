/*
 * Opens, measures and stats files named by wide strings and widens narrow text, with one set of
 * functions for Windows and one for POSIX systems. The Windows set hands wide paths straight to
 * the C runtime. In the POSIX set a path first goes through utf8_from_wide, whose heap copy the
 * caller frees right after the library call, and qv_narrow_to_wide reverses that encoding with
 * utf8_decode. No state is kept between calls, and failure is reported by a null or false return.
 */
#if !defined(_WIN32)
/* Has to come before the first include, since the system headers read it to decide whether to
   declare fileno, fseeko and the st_atim fields. */
#define _POSIX_C_SOURCE 200809L
#endif

#include "common/wide_path.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <locale.h>
#endif

#if defined(_WIN32)

FILE* qv_wide_fopen(const wchar_t* path, const char* mode)
{
    wchar_t wmode[8];
    size_t n = 0;
    if (path == NULL || mode == NULL)
        return NULL;
    for (; mode[n] != '\0'; ++n) {
        /* Keeps one element for the terminator: seven mode characters fit, an eighth makes the
           call fail. */
        if (n + 1 >= sizeof(wmode) / sizeof(wmode[0]))
            return NULL;
        wmode[n] = (wchar_t)(unsigned char)mode[n];
    }
    wmode[n] = L'\0';
    return _wfopen(path, wmode);
}

bool qv_file_length(FILE* file, uint64_t* length)
{
    if (file == NULL || _fseeki64(file, 0, SEEK_END) != 0)
        return false;
    const __int64 end = _ftelli64(file);
    if (end < 0 || _fseeki64(file, 0, SEEK_SET) != 0)
        return false;
    *length = (uint64_t)end;
    return true;
}

bool qv_wide_stat(const wchar_t* path, qv_file_status* out)
{
    memset(out, 0, sizeof(*out));
    struct _stat64 st;
    if (path == NULL || _wstat64(path, &st) != 0)
        return false;
    out->device = (uint64_t)st.st_dev;
    out->inode = (uint64_t)st.st_ino;
    out->mode = (uint32_t)st.st_mode;
    /* The runtime's field is a signed short; going through uint16_t keeps a high value from being
       sign-extended into the 32-bit field. */
    out->links = (uint32_t)(uint16_t)st.st_nlink;
    out->user = (uint32_t)(uint16_t)st.st_uid;
    out->group = (uint32_t)(uint16_t)st.st_gid;
    out->raw_device = (uint64_t)st.st_rdev;
    out->size = (int64_t)st.st_size;
    out->access_time = (int64_t)st.st_atime;
    out->modification_time = (int64_t)st.st_mtime;
    out->change_time = (int64_t)st.st_ctime;
    return true;
}

/* The ANSI code page through the C runtime's locale objects: the conversion stays local to the
 * call and leaves the process locale alone. */
bool qv_narrow_to_wide(const char* text, wchar_t* out, size_t capacity)
{
    if (text == NULL || out == NULL)
        return false;
    _locale_t acp = _create_locale(LC_CTYPE, ".ACP");
    if (acp == NULL)
        return false;
    bool ok = false;
    /* The first call only measures, without the terminator. Requiring n < capacity leaves room for
       it, and a text that does not fit leaves out untouched. */
    const size_t n = _mbstowcs_l(NULL, text, 0, acp);
    if (n != (size_t)-1 && n < capacity)
        ok = _mbstowcs_l(out, text, n + 1, acp) == n;
    _free_locale(acp);
    return ok;
}

#else

/* The UTF-8 form of a string of code points; null for a code point that has none
 * (a surrogate or a value above U+10FFFF). */
static char* utf8_from_wide(const wchar_t* path)
{
    /* Starts at 1 for the terminator. This pass both validates and sizes, so the writing loop
       below needs no checks of its own. */
    size_t bytes = 1;
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        /* The unsigned cast turns a negative wchar_t into a huge value, which the range test then
           rejects. */
        const uint32_t c = (uint32_t)*p;
        if ((c >= 0xD800u && c <= 0xDFFFu) || c > 0x10FFFFu)
            return NULL;
        bytes += c < 0x80u ? 1 : c < 0x800u ? 2 : c < 0x10000u ? 3 : 4;
    }
    char* s = (char*)malloc(bytes);
    if (s == NULL)
        return NULL;
    unsigned char* o = (unsigned char*)s;
    /* Must choose the same length classes as the sizing pass, or the buffer overflows. U+20AC
       takes the three-byte branch and becomes E2 82 AC. */
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        const uint32_t c = (uint32_t)*p;
        if (c < 0x80u) {
            *o++ = (unsigned char)c;
        } else if (c < 0x800u) {
            *o++ = (unsigned char)(0xC0u | (c >> 6));
            *o++ = (unsigned char)(0x80u | (c & 0x3Fu));
        } else if (c < 0x10000u) {
            *o++ = (unsigned char)(0xE0u | (c >> 12));
            *o++ = (unsigned char)(0x80u | ((c >> 6) & 0x3Fu));
            *o++ = (unsigned char)(0x80u | (c & 0x3Fu));
        } else {
            *o++ = (unsigned char)(0xF0u | (c >> 18));
            *o++ = (unsigned char)(0x80u | ((c >> 12) & 0x3Fu));
            *o++ = (unsigned char)(0x80u | ((c >> 6) & 0x3Fu));
            *o++ = (unsigned char)(0x80u | (c & 0x3Fu));
        }
    }
    *o = '\0';
    return s;
}

FILE* qv_wide_fopen(const wchar_t* path, const char* mode)
{
    if (path == NULL || mode == NULL)
        return NULL;
    char* narrow = utf8_from_wide(path);
    if (narrow == NULL) {
        errno = EILSEQ;
        return NULL;
    }
    FILE* f = fopen(narrow, mode);
    free(narrow);
    /* Windows refuses to open a folder as a file; so does this build. */
    struct stat st;
    /* fopen can succeed on a folder in read mode, so the open stream itself is examined. errno is
       set after fclose, which may change it. */
    if (f != NULL && (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
        fclose(f);
        errno = EISDIR;
        return NULL;
    }
    return f;
}

bool qv_file_length(FILE* file, uint64_t* length)
{
    if (file == NULL || fseeko(file, 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(file);
    /* The rewind is part of success: length is written only once the stream is back at its start.
       A stream that cannot seek, such as a pipe, gives false. */
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0)
        return false;
    *length = (uint64_t)end;
    return true;
}

bool qv_wide_stat(const wchar_t* path, qv_file_status* out)
{
    /* Zeroing before any check means a failed call leaves an all-zero record, and reserved stays 0
       on success. */
    memset(out, 0, sizeof(*out));
    if (path == NULL)
        return false;
    char* narrow = utf8_from_wide(path);
    if (narrow == NULL)
        return false;
    struct stat st;
    const int rc = stat(narrow, &st);
    free(narrow);
    if (rc != 0)
        return false;
    out->device = (uint64_t)st.st_dev;
    out->inode = (uint64_t)st.st_ino;
    out->mode = (uint32_t)st.st_mode;
    out->links = (uint32_t)st.st_nlink;
    out->user = (uint32_t)st.st_uid;
    out->group = (uint32_t)st.st_gid;
    out->raw_device = (uint64_t)st.st_rdev;
    out->size = (int64_t)st.st_size;
    out->access_time = (int64_t)st.st_atim.tv_sec;
    out->modification_time = (int64_t)st.st_mtim.tv_sec;
    out->change_time = (int64_t)st.st_ctim.tv_sec;
    out->access_ns = (uint32_t)st.st_atim.tv_nsec;
    out->modification_ns = (uint32_t)st.st_mtim.tv_nsec;
    out->change_ns = (uint32_t)st.st_ctim.tv_nsec;
    return true;
}

/* Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Returns the bytes
 * taken, or 0 for an invalid sequence. */
static size_t utf8_decode(const unsigned char* s, uint32_t* out)
{
    const uint32_t b0 = s[0];
    if (b0 < 0x80u) {
        *out = b0;
        return 1;
    }
    size_t n;
    uint32_t c, min;
    if ((b0 & 0xE0u) == 0xC0u) {
        n = 2;
        c = b0 & 0x1Fu;
        /* The smallest value that needs this many bytes; anything below it is an overlong form. C0
           80 decodes to 0, under 0x80, and is refused. */
        min = 0x80u;
    } else if ((b0 & 0xF0u) == 0xE0u) {
        n = 3;
        c = b0 & 0x0Fu;
        min = 0x800u;
    } else if ((b0 & 0xF8u) == 0xF0u) {
        n = 4;
        c = b0 & 0x07u;
        min = 0x10000u;
    } else {
        /* A stray continuation byte (80 to BF) or a lead byte of F8 and above. */
        return 0;
    }
    for (size_t i = 1; i < n; ++i) {
        /* A terminator here fails the test, so the walk never passes the string's end. */
        if ((s[i] & 0xC0u) != 0x80u)
            return 0;
        c = (c << 6) | (s[i] & 0x3Fu);
    }
    /* ED A0 80 passes the bit patterns but yields 0xD800, so surrogates need this test on the
       finished value. */
    if (c < min || c > 0x10FFFFu || (c >= 0xD800u && c <= 0xDFFFu))
        return 0;
    *out = c;
    return n;
}

bool qv_narrow_to_wide(const char* text, wchar_t* out, size_t capacity)
{
    if (text == NULL || out == NULL)
        return false;
    const unsigned char* s = (const unsigned char*)text;
    size_t units = 0;
    /* The whole text is validated and counted before anything is written, so a bad sequence near
       the end still leaves out untouched. */
    for (size_t i = 0; s[i] != '\0';) {
        uint32_t c;
        const size_t n = utf8_decode(s + i, &c);
        if (n == 0)
            return false;
        i += n;
        ++units;
    }
    if (units >= capacity)
        return false;
    size_t k = 0;
    for (size_t i = 0; s[i] != '\0'; ++k) {
        uint32_t c = 0;
        /* Cannot return 0 here, as the first pass accepted the same bytes; otherwise i would stop
           advancing and the loop would not end. */
        i += utf8_decode(s + i, &c);
        out[k] = (wchar_t)c;
    }
    out[k] = L'\0';
    return true;
}

#endif
