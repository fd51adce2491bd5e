/* The characterisation header compiled as strict C, used from C the way a consumer that reads
 * the table by member names would. */
#include <string.h>

#include "qv/qv_cmc.h"

int qv_cmc_c_round_trip(void);

int qv_cmc_c_round_trip(void)
{
    /* Header and one record 7 (base ISO 100); checksum by the word rule. */
    uint8_t blob[40] = {'O', 'X', 'A', 'B', 40};
    const uint8_t record[16] = {16, 0, 0, 0, 100, 0, 7, 0, 100, 0};
    memcpy(blob + 24, record, sizeof record);
    uint32_t sum = 0;
    for (size_t i = 0; i < sizeof blob; i += 4)
        sum += (uint32_t)blob[i] | (uint32_t)blob[i + 1] << 8 | (uint32_t)blob[i + 2] << 16 |
               (uint32_t)blob[i + 3] << 24;
    blob[20] = (uint8_t)sum;
    blob[21] = (uint8_t)(sum >> 8);
    blob[22] = (uint8_t)(sum >> 16);
    blob[23] = (uint8_t)(sum >> 24);

    qv_binary_data data = {blob, sizeof blob};
    qv_cmc_t* cmc = qv_cmc_parser_init(&data);
    if (cmc == NULL)
        return 1;
    int result = 0;
    if (cmc->sensitivity == NULL || cmc->sensitivity->base_iso != 100)
        result = 2;
    qv_cmc_t* copy = qv_cmc_deep_copy(cmc);
    qv_cmc_parser_deinit(cmc);
    if (result == 0 && (copy == NULL || copy->sensitivity == NULL || copy->sensitivity->base_iso != 100))
        result = 3;
    qv_cmc_parser_deinit(copy);
    return result;
}
