/* TAL1-type layouts: kind 7 as it is, kind 6 behind a 16-byte prefix that lies outside the
 * checksum and with a focus header that is ignored. The module stores its sensitivities 48
 * below the library's scale. */

#include "tuning/nvm_crc.h"
#include "tuning/nvm_layouts.h"
#include "tuning/nvm_vendor.h"

/* The serial's 10 bytes sit directly before the stored checksum and are covered by it. */
enum { TAL1_PREFIX_BYTES = 16, TAL1_SERIAL_BYTES = 10, TAL1_AWB_OFFSET = 48 };

/* Each read advances one shared cursor, so the calls must follow the layout's order. Any failure
   returns at once and leaves the freeing to nvm_convert_tal1. */
static int32_t tal1_convert(nvm_conversion* c, int32_t kind, const uint8_t* data, qv_binary_data** out)
{
    const int prefixed = kind == NVM_LAYOUT_TAL1_PREFIXED;
    nvm_report(c, "\n=== TAL1 NVM DATA START ===\n\n");
    if (prefixed && nvm_take(c, TAL1_PREFIX_BYTES) == NULL)
        return NVM_CONVERT_BAD_INPUT;
    /* Taken after the prefix, so the checksums and the reported size count from the version bytes. */
    const uint64_t start = c->rd.pos;
    const uint8_t* ver = nvm_take(c, 2);
    if (ver == NULL)
        return NVM_CONVERT_BAD_INPUT;
    nvm_report(c, "Major Version: %d\n", ver[0]);
    nvm_report(c, "Minor Version: %d\n", ver[1]);

    int32_t rc;
    if (prefixed) {
        /* The three header bytes are still consumed to keep the cursor aligned. No focus arrays
           follow here, so the light count is next. */
        if (nvm_take(c, 3) == NULL)
            return NVM_CONVERT_BAD_INPUT;
        nvm_no_focus_header(c);
    } else {
        rc = nvm_read_focus_header(c);
        if (rc == NVM_CONVERT_OK)
            rc = nvm_read_focus_arrays(c);
        if (rc != NVM_CONVERT_OK)
            return rc;
    }
    rc = nvm_check_focus(c);
    if (rc == NVM_CONVERT_OK)
        rc = nvm_read_light_count(c);
    if (rc != NVM_CONVERT_OK)
        return rc;

    const uint32_t L = c->rec.light_count;
    /* All x bytes come before all y bytes: with L = 3, y of light 1 is xy[4]. */
    const uint8_t* xy = nvm_take(c, 2ull * L);
    if (xy == NULL)
        return NVM_CONVERT_BAD_INPUT;
    rc = nvm_alloc_chroma(c);
    if (rc != NVM_CONVERT_OK)
        return rc;
    for (uint32_t l = 0; l < L; ++l) {
        c->rec.cie_x[l] = xy[l];
        c->rec.cie_y[l] = xy[L + l];
    }
    nvm_report_chroma(c);

    rc = nvm_read_grid_size(c);
    if (rc == NVM_CONVERT_OK)
        rc = nvm_read_shading(c);
    if (rc == NVM_CONVERT_OK)
        rc = nvm_read_awb(c, 2);
    if (rc != NVM_CONVERT_OK)
        return rc;

    const uint8_t* serial = nvm_take(c, TAL1_SERIAL_BYTES);
    if (serial == NULL)
        return NVM_CONVERT_BAD_INPUT;
    nvm_report(c, "\n");
    nvm_report(c, "Camera module serial number: ");
    for (int i = 0; i < TAL1_SERIAL_BYTES; ++i)
        nvm_report(c, "%c", nvm_serial_char(serial[i]));
    nvm_report(c, "\n");

    /* Marks the end of the checksummed range, so it must be read before the stored value is taken. */
    const uint64_t crc_pos = c->rd.pos;
    const uint8_t* stored = nvm_take(c, 2);
    if (stored == NULL)
        return NVM_CONVERT_BAD_INPUT;
    const uint16_t original = qv_load_u16le(stored);
    const uint16_t calculated = qv_crc16_arc(data + start, (size_t)(crc_pos - start));
    /* This value is for the report and does not affect the result. */
    const uint16_t without_serial = qv_crc16_arc(data + start, (size_t)(crc_pos - start - TAL1_SERIAL_BYTES));
    nvm_report(c, "Original Manufacture Checksum: %d\n", original);
    nvm_report(c, "Calculated Manuafacture Checksum: %d\n", calculated);
    nvm_report(c, "Calculated checksum without serial number: %d\n", without_serial);
    /* By now the whole content has been reported, so a mismatch still leaves a full report but no
       output blob. */
    if (original != calculated)
        return NVM_CONVERT_CHECKSUM;

    /* Done after nvm_read_awb has reported the values, so a stored 200 is printed as 200 and
       written as 248. */
    for (int ch = 0; ch < 4; ++ch)
        for (uint32_t l = 0; l < L; ++l)
            c->rec.awb[ch][l] = (uint16_t)(c->rec.awb[ch][l] + TAL1_AWB_OFFSET);

    rc = nvm_write_out(c, out);
    if (rc != NVM_CONVERT_OK)
        return rc;
    nvm_report(c, "\nTotal NVM data size (checksum not included): %d\n", (int)(crc_pos - start));
    nvm_report(c, "\n==== BW NVM DATA END ====\n\n");
    return NVM_CONVERT_OK;
}

/* Single exit for cleanup: the record's arrays are freed on success and failure alike. The blob in
   *out is a separate allocation and outlives them. */
int32_t nvm_convert_tal1(int32_t kind, const qv_binary_data* nvm, qv_binary_data** out, uint16_t* focus,
                         FILE* report)
{
    nvm_conversion c;
    nvm_conv_init(&c, nvm->data, nvm->size, report, focus);
    const int32_t rc = tal1_convert(&c, kind, (const uint8_t*)nvm->data, out);
    nvm_conv_free(&c);
    return rc;
}
