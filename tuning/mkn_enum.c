#include "tuning/mkn_enum.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

static bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static bool is_ident(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

static bool same_name(const char* s, size_t n, const char* name)
{
    return name != NULL && strlen(name) == n && memcmp(s, name, n) == 0;
}

static void blank_comments(char* s, size_t n)
{
    size_t p = 0;
    while (p < n) {
        if (s[p] == '/' && p + 1 < n && s[p + 1] == '/') {
            while (p < n && s[p] != '\n')
                s[p++] = ' ';
        } else if (s[p] == '/' && p + 1 < n && s[p + 1] == '*') {
            s[p] = s[p + 1] = ' ';
            p += 2;
            /* An unterminated comment runs to the end of the text. */
            while (p < n && !(s[p] == '*' && p + 1 < n && s[p + 1] == '/'))
                s[p++] = ' ';
            if (p < n) {
                s[p] = s[p + 1] = ' ';
                p += 2;
            }
        } else {
            ++p;
        }
    }
}

/* Next token between '=' and ',' separators, terminated in place; null at the end. */
static char* next_token(char** cursor)
{
    char* p = *cursor;
    while (*p == '=' || *p == ',')
        ++p;
    if (*p == '\0') {
        *cursor = p;
        return NULL;
    }
    char* start = p;
    while (*p != '\0' && *p != '=' && *p != ',')
        ++p;
    if (*p != '\0')
        *p++ = '\0';
    *cursor = p;
    return start;
}

static int64_t decimal_value(const char* s)
{
    /* Saturates at INT32_MAX, far above any record name, instead of overflowing. */
    int64_t v = 0;
    for (; is_digit(*s); ++s) {
        v = v * 10 + (*s - '0');
        if (v > INT32_MAX)
            v = INT32_MAX;
    }
    return v;
}

static int32_t parse_body(const char* body, size_t n, qv_mkn_enum* out)
{
    char* copy = (char*)malloc(n + 1);
    if (copy == NULL)
        return 4;
    memcpy(copy, body, n);
    copy[n] = '\0';
    blank_comments(copy, n);

    size_t w = 0;
    uint64_t commas = 0;
    for (size_t p = 0; p < n; ++p) {
        if (copy[p] == '\0' || is_space(copy[p]))
            continue;
        commas += copy[p] == ',';
        copy[w++] = copy[p];
    }
    copy[w] = '\0';

    qv_mkn_enum_entry* entries = NULL;
    if (commas != 0) {
        entries = (qv_mkn_enum_entry*)calloc((size_t)commas, sizeof(*entries));
        if (entries == NULL) {
            free(copy);
            return 4;
        }
    }
    /* One entry per comma: a name, then its value when the next token is a number, else the
     * previous value plus one. */
    uint32_t count = 0;
    int64_t previous = -1;
    char* cursor = copy;
    char* token = next_token(&cursor);
    while (count < commas && token != NULL) {
        const char* name = token;
        int64_t value;
        token = next_token(&cursor);
        if (token != NULL && is_digit(token[0])) {
            value = decimal_value(token);
            token = next_token(&cursor);
        } else {
            value = previous + 1;
        }
        entries[count].name = name;
        entries[count].value = value;
        ++count;
        previous = value;
    }
    out->found = true;
    out->count = count;
    out->entries = entries;
    out->text = copy;
    return 0;
}

int32_t qv_mkn_enum_parse(const char* text, const char* enum_name, qv_mkn_enum* out)
{
    memset(out, 0, sizeof(*out));
    if (text == NULL)
        return 0;
    const size_t len = strlen(text);
    size_t open = (size_t)-1;
    for (size_t i = 0; i < len; ++i) {
        if (text[i] == '{') {
            open = i;
            continue;
        }
        if (text[i] != '}' || open == (size_t)-1)
            continue;
        size_t j = i + 1;
        while (j < len && is_space(text[j]))
            ++j;
        size_t k = j;
        while (k < len && is_ident(text[k]))
            ++k;
        const char* name = text + j;
        const size_t n = k - j;
        if (n == 0)
            continue;
        /* The record-format enum is recognised and left alone, whatever name was asked for. */
        if (same_name(name, n, "T3A_MknDataFormat_ID") || same_name(name, n, "qv_mkn_dfid"))
            continue;
        if (same_name(name, n, "T3A_MknDataName_ID") || same_name(name, n, "qv_mkn_dnid") ||
            same_name(name, n, enum_name))
            return parse_body(text + open + 1, i - open - 1, out);
    }
    return 0;
}

const char* qv_mkn_enum_name(const qv_mkn_enum* list, uint32_t value)
{
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->entries[i].value == (int64_t)value)
            return list->entries[i].name;
    }
    return NULL;
}

void qv_mkn_enum_free(qv_mkn_enum* list)
{
    if (list == NULL)
        return;
    free(list->entries);
    free(list->text);
    memset(list, 0, sizeof(*list));
}
