/* Every header of the tuning library, compiled as strict C and called from C. */
#include "common/byte_reader.h"
#include "qv/qv_api.h"
#include "qv/qv_binary_data.h"
#include "qv/qv_err.h"
#include "qv/qv_log.h"
#include "qv/qv_mkn.h"
#include "tuning/container.h"
#include "tuning/mkn_enum.h"
#include "tuning/mkn_format.h"
#include "tuning/mkn_scramble.h"

/* Returns 0 when every check holds, otherwise the number of the first one that failed, 1 to 9. */
int qv_c_headers_round_trip(void);

int qv_c_headers_round_trip(void)
{
    int result = 0;
    qv_mkn* mkn = qv_mkn_init(1, 64, 128);
    if (mkn == NULL)
        return 1;
    const uint16_t values[2] = {1, 2};
    /* No early return here: a nonzero result skips the checks below but still reaches the uninit. */
    if (qv_mkn_add_record(mkn, QV_MKN_FORMAT_U16, 5, values, 2, NULL) != QV_ERR_NONE)
        result = 2;
    qv_binary_data blob = qv_mkn_prepare(mkn, 0);
    /* The size goes in as 0; the lookup must set it to 4, two u16 values of two bytes. */
    qv_mkn_record_header query = {0, QV_MKN_FORMAT_U16, 0, 5};
    qv_byte_reader reader;
    qv_byte_reader_init(&reader, blob.data, blob.size);
    uint32_t magic = 0;
    qv_mkn_enum names;
    /* Each condition is true on failure, so the chain stops at the first one and keeps its number. */
    if (result == 0 && !qv_mkn_is_valid(&blob, QV_MKN_MAGIC))
        result = 3;
    else if (result == 0 && (qv_mkn_get_record(&blob, NULL, &query, NULL) != QV_ERR_NONE || query.size != 4))
        result = 4;
    else if (result == 0 && (!qv_byte_reader_read_u32le(&reader, &magic) || magic != QV_MAGIC_MKNT))
        result = 5;
    else if (result == 0 && !qv_container_accepts(blob.data, blob.size, QV_READER_MKN_VALIDITY, QV_MAGIC_MKNT))
        result = 6;
    else if (result == 0 && qv_mkn_format_element_size(QV_MKN_FORMAT_DOUBLE) != 8)
        result = 7;
    else if (result == 0 && qv_mkn_key_tag(qv_mkn_scramble_build_tables(), qv_mkn_scramble_build_key()) == 0)
        result = 8;
    if (result == 0) {
        if (qv_mkn_enum_parse("enum { A, } qv_mkn_dnid;", NULL, &names) != 0 || names.count != 1)
            result = 9;
        /* names has no initialiser, so the free stays in this block, where the parser has been
           called on it. */
        qv_mkn_enum_free(&names);
    }
    qv_mkn_uninit(mkn);
    return result;
}
