#ifndef QV_TUNING_MKN_ENUM_H
#define QV_TUNING_MKN_ENUM_H

/* Record names for the makernote printer, read from the enum body of a C header text that the
 * caller supplies. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_mkn_enum_entry {
    const char* name;
    int64_t value;
} qv_mkn_enum_entry;

typedef struct qv_mkn_enum {
    bool found;          /* a body of the wanted name was found */
    uint32_t count;
    qv_mkn_enum_entry* entries;
    char* text;          /* the working copy the names point into */
} qv_mkn_enum;

/* Looks for the body of the enum named "T3A_MknDataName_ID", "qv_mkn_dnid" or enum_name (when
 * not null): the name, across white space, right behind a closing brace; the body starts at the
 * nearest opening brace before that brace. The text is not changed. Returns 0, also when no body
 * is found, or 4 when out of memory (then *out is empty). */
int32_t qv_mkn_enum_parse(const char* header_text, const char* enum_name, qv_mkn_enum* out);

/* The first entry's name with this value, or null. */
const char* qv_mkn_enum_name(const qv_mkn_enum* list, uint32_t value);

void qv_mkn_enum_free(qv_mkn_enum* list);

#ifdef __cplusplus
}
#endif

#endif
