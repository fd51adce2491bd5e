/* BRN-type layouts. Kinds 3 and 4 carry a focus header and a manufacturer block closed by
 * one checksum; kind 5 has no focus header and closes its calibration block with a checksum
 * of its own, which is the one that decides: its manufacture checksum is only reported. */

#include <stdlib.h>

#include "tuning/nvm_crc.h"
#include "tuning/nvm_layouts.h"
#include "tuning/nvm_vendor.h"

enum { BRN_FUSE_ID_BYTES = 32, BRN_PART_NUMBER_BYTES = 12, BRN_SERIAL_BYTES = 12, BRN_MODULE_CHARS = 3 };

static void brn_report_codes(const nvm_conversion* c, const char* label, const uint8_t* codes, int count)
{
    nvm_report(c, "%s", label);
    for (int i = 0; i < count; ++i)
        nvm_report(c, "%c", nvm_serial_char(codes[i]));
    nvm_report(c, "\n");
}

/* The x/y pairs of kind 5 split into the library's two arrays. */
static int32_t brn_read_chroma(nvm_conversion* c, int pairs)
{
    const uint32_t L = c->rec.light_count;
    const uint8_t* p = nvm_take(c, 2ull * L);
    if (p == NULL)
        return NVM_CONVERT_BAD_INPUT;
    const int32_t rc = nvm_alloc_chroma(c);
    if (rc != NVM_CONVERT_OK)
        return rc;
    for (uint32_t l = 0; l < L; ++l) {
        c->rec.cie_x[l] = pairs ? p[2 * l] : p[l];
        c->rec.cie_y[l] = pairs ? p[2 * l + 1] : p[L + l];
    }
    nvm_report_chroma(c);
    return NVM_CONVERT_OK;
}

static int32_t brn_calibration_block(nvm_conversion* c, const uint8_t* base)
{
    const uint8_t* p = nvm_take(c, 16);
    if (p == NULL)
        return NVM_CONVERT_BAD_INPUT;
    nvm_report(c, "Relative Illumination and Uniformity(for 2nd light source):\n");
    for (int ch = 0; ch < 4; ++ch)
        nvm_report(c, "    RI valude of Channel: %d, value: %d\n", ch, qv_load_u16le(p + 2 * ch));
    for (int ch = 0; ch < 4; ++ch)
        nvm_report(c, "    RU valude of Channel: %d, value: %d\n", ch, qv_load_u16le(p + 8 + 2 * ch));
    const uint64_t crc_pos = c->rd.pos;
    const uint8_t* stored = nvm_take(c, 2);
    if (stored == NULL)
        return NVM_CONVERT_BAD_INPUT;
    const uint16_t original = qv_load_u16le(stored);
    const uint16_t calculated = qv_crc16_arc(base, (size_t)crc_pos);
    nvm_report(c, "Original Calibration Checksum: %d\n", original);
    nvm_report(c, "Calculated Calibration Checksum: %d\n", calculated);
    if (original != calculated)
        return NVM_CONVERT_CHECKSUM;

    const uint8_t* fuse = nvm_take(c, BRN_FUSE_ID_BYTES);
    const uint8_t* info = fuse != NULL ? nvm_take(c, 12) : NULL;
    if (info == NULL)
        return NVM_CONVERT_BAD_INPUT;
    nvm_report(c, "Manuafacture information: \n");
    nvm_report(c, "    Sensor Fuse ID: ");
    for (int i = 0; i < BRN_FUSE_ID_BYTES; ++i)
        nvm_report(c, "%d ", fuse[i]);
    nvm_report(c, "\n");
    nvm_report(c, "    CM Vendor(%d): %s\n", info[0], info[0] == 1 ? "SEMCO" : "Other");
    nvm_report(c, "    Module Name: %d\n", info[1]);
    nvm_report(c, "    (Module Name codes: 3, 4, 5, 6)\n");
    nvm_report(c, "    Flex PCB Vendor(%d): %s\n", info[2], info[2] == 1 ? "M_Flex" : "Other");
    nvm_report(c, "    Module Revision on Number(1=Rev1, 2=Rev2): %d\n", info[3]);
    nvm_report(c, "    Manuafacturing Year(4=2014, 5=2015): %d\n", info[4]);
    nvm_report(c, "    Manuafacturing Month: %02X\n", info[5]);
    nvm_report(c, "    Manuafacturing Date: %02X\n", info[6]);
    for (int i = 0; i < 4; ++i)
        nvm_report(c, "    Serial Number %d: %c\n", i + 1, nvm_serial_char(info[7 + i]));
    nvm_report(c, "    EEPROM Format Version(0x01(Ver1), 0x02(Ver2)): 0x%02x\n", info[11]);
    return NVM_CONVERT_OK;
}

static int32_t brn_convert(nvm_conversion* c, int32_t kind, const uint8_t* base, qv_binary_data** out,
                           char* module_chars)
{
    const int calibration = kind == NVM_LAYOUT_BRN_CAL;
    nvm_report(c, "\n=== NVM DATA START ===\n\n");
    const uint8_t* ver = nvm_take(c, 2);
    if (ver == NULL)
        return NVM_CONVERT_BAD_INPUT;
    nvm_report(c, "Major Version: %d\n", ver[0]);
    nvm_report(c, "Minor Version: %d\n", ver[1]);

    int32_t rc;
    if (calibration) {
        nvm_no_focus_header(c);
    } else {
        rc = nvm_read_focus_header(c);
        if (rc == NVM_CONVERT_OK)
            rc = nvm_read_focus_single(c);
        if (rc != NVM_CONVERT_OK)
            return rc;
    }
    rc = nvm_check_focus(c);
    if (rc == NVM_CONVERT_OK)
        rc = nvm_read_light_count(c);
    if (rc == NVM_CONVERT_OK)
        rc = brn_read_chroma(c, calibration);
    if (rc == NVM_CONVERT_OK)
        rc = nvm_read_grid_size(c);
    if (rc == NVM_CONVERT_OK)
        rc = nvm_read_shading(c);
    if (rc == NVM_CONVERT_OK)
        rc = nvm_read_awb(c, 2);
    if (rc != NVM_CONVERT_OK)
        return rc;

    const uint8_t* chars = NULL;
    if (calibration) {
        rc = brn_calibration_block(c, base);
        if (rc != NVM_CONVERT_OK)
            return rc;
    } else {
        chars = nvm_take(c, BRN_MODULE_CHARS + BRN_PART_NUMBER_BYTES + BRN_SERIAL_BYTES);
        if (chars == NULL)
            return NVM_CONVERT_BAD_INPUT;
        brn_report_codes(c, "Manufacturer-defined character value: ", chars, BRN_MODULE_CHARS);
        brn_report_codes(c, "Manufacturer part number: ", chars + BRN_MODULE_CHARS, BRN_PART_NUMBER_BYTES);
        brn_report_codes(c, "Camera module serial number: ", chars + BRN_MODULE_CHARS + BRN_PART_NUMBER_BYTES,
                         BRN_SERIAL_BYTES);
    }

    const uint64_t crc_pos = c->rd.pos;
    const uint8_t* stored = nvm_take(c, 2);
    if (stored == NULL)
        return NVM_CONVERT_BAD_INPUT;
    const uint16_t original = qv_load_u16le(stored);
    const uint16_t calculated = qv_crc16_arc(base, (size_t)crc_pos);
    nvm_report(c, "Original Manufacture Checksum: %d\n", original);
    nvm_report(c, "Calculated Manuafacture Checksum: %d\n", calculated);
    if (!calibration && original != calculated)
        return NVM_CONVERT_CHECKSUM;

    /* Only characters from a blob that passed its checksum reach the caller. */
    if (module_chars != NULL && chars != NULL)
        for (int i = 0; i < BRN_MODULE_CHARS; ++i)
            module_chars[i] = nvm_serial_char(chars[i]);

    rc = nvm_write_out(c, out);
    if (rc != NVM_CONVERT_OK)
        return rc;
    nvm_report(c, "\nTotal NVM data size (checksum not included): %d\n", (int)crc_pos);
    nvm_report(c, "\n==== NVM DATA END ====\n\n");
    return NVM_CONVERT_OK;
}

int32_t nvm_convert_brn(int32_t kind, const qv_binary_data* nvm, qv_binary_data** out, uint16_t* focus,
                        char* module_chars, FILE* report)
{
    nvm_conversion c;
    nvm_conv_init(&c, nvm->data, nvm->size, report, focus);
    const int32_t rc = brn_convert(&c, kind, (const uint8_t*)nvm->data, out, module_chars);
    nvm_conv_free(&c);
    return rc;
}
