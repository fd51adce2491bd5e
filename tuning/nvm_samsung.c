/* SAMSUNG-type layouts (kind 8 with a focus header, kind 9 without). Chromaticities are
 * stored as the coordinate times 255 in 4-byte records, sensitivities in 4-byte slots, the
 * shading after the white balance, and there is no checksum. */

#include "tuning/nvm_layouts.h"
#include "tuning/nvm_vendor.h"

/* Byte b = coordinate x 255 becomes the library code (coordinate - 0.27) / 0.22 x 255, which
 * is (100 b - 6885) / 22 in integers. */
static uint8_t samsung_chroma_code(uint8_t b)
{
    const int32_t code = (100 * (int32_t)b - 6885) / 22;
    return (uint8_t)(code < 0 ? 0 : code > 255 ? 255 : code);
}

static int32_t samsung_convert(nvm_conversion* c, int32_t kind, qv_binary_data** out)
{
    nvm_report(c, "\n=== SAMSUNG NVM DATA START ===\n\n");
    const uint8_t* ver = nvm_take(c, 2);
    if (ver == NULL)
        return NVM_CONVERT_BAD_INPUT;
    nvm_report(c, "Major Version: %d\n", ver[0]);
    nvm_report(c, "Minor Version: %d\n", ver[1]);
    if (ver[0] == 0 && ver[1] == 0)
        return NVM_CONVERT_BAD_INPUT;

    int32_t rc = NVM_CONVERT_OK;
    if (kind == NVM_LAYOUT_SAMSUNG_AF) {
        rc = nvm_read_focus_header(c);
        if (rc == NVM_CONVERT_OK)
            rc = nvm_read_focus_arrays(c);
    } else {
        nvm_no_focus_header(c);
    }
    if (rc == NVM_CONVERT_OK)
        rc = nvm_check_focus(c);
    if (rc == NVM_CONVERT_OK)
        rc = nvm_read_light_count(c);
    if (rc != NVM_CONVERT_OK)
        return rc;

    const uint32_t L = c->rec.light_count;
    const uint8_t* records = nvm_take(c, 4ull * L);
    if (records == NULL)
        return NVM_CONVERT_BAD_INPUT;
    rc = nvm_alloc_chroma(c);
    if (rc != NVM_CONVERT_OK)
        return rc;
    for (uint32_t l = 0; l < L; ++l) {
        c->rec.cie_x[l] = samsung_chroma_code(records[4 * l]);
        c->rec.cie_y[l] = samsung_chroma_code(records[4 * l + 2]);
    }
    nvm_report_chroma(c);

    rc = nvm_read_awb(c, 4);
    if (rc == NVM_CONVERT_OK)
        rc = nvm_read_grid_size(c);
    if (rc == NVM_CONVERT_OK)
        rc = nvm_read_shading(c);
    if (rc == NVM_CONVERT_OK)
        rc = nvm_write_out(c, out);
    if (rc != NVM_CONVERT_OK)
        return rc;
    nvm_report(c, "\nTotal NVM data size: %d\n", (int)c->rd.pos);
    nvm_report(c, "\n==== NVM DATA END ====\n\n");
    return NVM_CONVERT_OK;
}

int32_t nvm_convert_samsung(int32_t kind, const qv_binary_data* nvm, qv_binary_data** out, uint16_t* focus,
                            FILE* report)
{
    nvm_conversion c;
    nvm_conv_init(&c, nvm->data, nvm->size, report, focus);
    const int32_t rc = samsung_convert(&c, kind, out);
    nvm_conv_free(&c);
    return rc;
}
