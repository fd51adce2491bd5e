// The default tuning blob and its parsed characterisation, made once per process, for the
// harnesses that start the 3A library.
#ifndef QV_TESTS_FUZZ_OXA_SESSION_H
#define QV_TESTS_FUZZ_OXA_SESSION_H

#include <vector>

#include "qv/qv_cmc.h"
#include "support/tuning_blob_writer.h"

namespace qv_fuzz {

struct OxaSession {
    std::vector<uint8_t> tuning_bytes = qvtest::DefaultTuningBlob();
    qv_binary_data tuning{tuning_bytes.data(), static_cast<uint32_t>(tuning_bytes.size())};
    qv_cmc_t* cmc = qv_cmc_parser_init(&tuning);
    ~OxaSession() { qv_cmc_parser_deinit(cmc); }
};

}  // namespace qv_fuzz

#endif
