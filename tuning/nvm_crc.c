#include "tuning/nvm_crc.h"

uint16_t qv_crc16_arc(const void* data, size_t size)
{
    const uint8_t* p = (const uint8_t*)data;
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (uint16_t)((crc >> 1) ^ 0xA001u) : (uint16_t)(crc >> 1);
    }
    return crc;
}
