#include "tuning/nvm_layouts.h"

#include <string.h>

#include "common/byte_reader.h"
#include "tuning/nvm_vendor.h"

#define NVM_OTP_SIZE 432u

typedef struct nvm_module_rule {
    const char* id;
    int32_t kind;
} nvm_module_rule;

static const nvm_module_rule k_module_rules[] = {
    {"ZNRT0070", NVM_LAYOUT_TAL1_PREFIXED},
    {"ZNRT0071", NVM_LAYOUT_TAL1},
    {"NSMM4D5", NVM_LAYOUT_SAMSUNG_AF},
    {"CM500RF05SW700", NVM_LAYOUT_SAMSUNG},
    /* A second module id of the layout without focus header. */
    {"CM500RF05SW710", NVM_LAYOUT_SAMSUNG},
};

typedef struct nvm_sensor_rule {
    nvm_guid id;
    int32_t kind;
} nvm_sensor_rule;

static const nvm_sensor_rule k_sensor_rules[] = {
    {{0x713E22A4u, 0xE6FB, 0x4549, {0xBF, 0x3D, 0x09, 0x02, 0xA9, 0x06, 0x8B, 0x06}}, NVM_LAYOUT_BRN_B},
    {{0x3FE0F1EDu, 0xD0D7, 0xAA01, {0xD9, 0x29, 0xF7, 0x8E, 0xAD, 0x78, 0x92, 0x80}}, NVM_LAYOUT_BRN_A},
    {{0xCDD6871Au, 0x56CA, 0x4386, {0xBA, 0xE7, 0xD2, 0x4B, 0x56, 0x43, 0x78, 0xA9}}, NVM_LAYOUT_BRN_CAL},
};

static int nvm_ascii_lower(int ch)
{
    return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch;
}

static int nvm_equal_ignoring_case(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (nvm_ascii_lower((unsigned char)*a) != nvm_ascii_lower((unsigned char)*b))
            return 0;
        if (*a == '\0')
            return 1;
    }
}

int32_t nvm_layout_detect(const qv_binary_data* nvm, const nvm_guid* sensor_id, const char* module_id)
{
    if (nvm == NULL || nvm->data == NULL || nvm->size == 0)
        return NVM_LAYOUT_UNKNOWN;
    if (module_id != NULL)
        for (size_t i = 0; i < sizeof(k_module_rules) / sizeof(k_module_rules[0]); ++i)
            if (nvm_equal_ignoring_case(module_id, k_module_rules[i].id))
                return k_module_rules[i].kind;
    if (sensor_id != NULL)
        for (size_t i = 0; i < sizeof(k_sensor_rules) / sizeof(k_sensor_rules[0]); ++i)
            if (memcmp(sensor_id, &k_sensor_rules[i].id, sizeof(nvm_guid)) == 0)
                return k_sensor_rules[i].kind;
    if (nvm->size == NVM_OTP_SIZE)
        return NVM_LAYOUT_OTP;
    return nvm->size > NVM_OTP_SIZE ? NVM_LAYOUT_LIBRARY : NVM_LAYOUT_UNKNOWN;
}

static void nvm_say(FILE* report, const char* text)
{
    if (report != NULL)
        fputs(text, report);
}

int32_t nvm_convert(int32_t kind, const qv_binary_data* nvm, qv_binary_data** out, uint16_t* focus,
                    char* module_chars, FILE* report)
{
    if (nvm == NULL || nvm->data == NULL || nvm->size == 0)
        return NVM_CONVERT_BAD_INPUT;
    switch (kind) {
    case NVM_LAYOUT_UNKNOWN:
        return NVM_CONVERT_UNKNOWN;
    case NVM_LAYOUT_OTP:
        nvm_say(report, "NVM: it's OTP data!");
        return NVM_CONVERT_OTP;
    case NVM_LAYOUT_LIBRARY: {
        nvm_say(report, "NVM: no need to convert the NVM data!");
        if (nvm->size < 13)
            return NVM_CONVERT_BAD_INPUT;
        /* The first value of each AF array when the blob holds one orientation. */
        const uint8_t* p = (const uint8_t*)nvm->data;
        if (focus != NULL)
            for (int i = 0; i < 4; ++i)
                focus[i] = qv_load_u16le(p + 5 + 2 * i);
        return NVM_CONVERT_NOT_NEEDED;
    }
    case NVM_LAYOUT_BRN_A:
    case NVM_LAYOUT_BRN_B:
    case NVM_LAYOUT_BRN_CAL:
        nvm_say(report, "NVM: it's BRN* data!");
        return out != NULL ? nvm_convert_brn(kind, nvm, out, focus, module_chars, report) : NVM_CONVERT_BAD_INPUT;
    case NVM_LAYOUT_TAL1_PREFIXED:
    case NVM_LAYOUT_TAL1:
        nvm_say(report, "NVM: it's TAL1 data!");
        return out != NULL ? nvm_convert_tal1(kind, nvm, out, focus, report) : NVM_CONVERT_BAD_INPUT;
    case NVM_LAYOUT_SAMSUNG_AF:
    case NVM_LAYOUT_SAMSUNG:
        nvm_say(report, "NVM: it's SAMSUNG data!");
        return out != NULL ? nvm_convert_samsung(kind, nvm, out, focus, report) : NVM_CONVERT_BAD_INPUT;
    default:
        return NVM_CONVERT_NOT_NEEDED;
    }
}
