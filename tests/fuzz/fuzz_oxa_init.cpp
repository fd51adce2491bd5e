// The persisted 3A data through qv_oxa_init: the input is the stored blob, read beside the
// default tuning (with and without a makernote to log into). When the library starts, the data
// it would persist next is read in full and must itself start the library again.
#include <vector>

#include "fuzz_harness.h"
#include "fuzz_oxa_session.h"
#include "qv/qv_mkn.h"
#include "qv/qv_oxa.h"

QV_FUZZ_TARGET(oxa_init)
{
    static qv_fuzz::OxaSession session;
    QV_FUZZ_CHECK(session.cmc != nullptr);
    // A copy of exactly the input's size, so that a read past the stored blob is caught.
    std::vector<uint8_t> stored(data, data + size);
    qv_binary_data oxad{stored.empty() ? nullptr : stored.data(), static_cast<uint32_t>(stored.size())};
    qv_mkn* mkn = (size & 1) ? qv_mkn_init(1, 56000, 0x1B000) : nullptr;
    qv_oxa_handle* h = qv_oxa_init(&session.tuning, nullptr, &oxad, 80, 60, 3, session.cmc, mkn);
    if (h != nullptr) {
        qv_binary_data out{};
        if (qv_oxa_get_oxad_data(h, &out) == 0) {
            qv_fuzz::Touch(out.data, out.size);
            std::vector<uint8_t> next(static_cast<const uint8_t*>(out.data),
                                      static_cast<const uint8_t*>(out.data) + out.size);
            qv_binary_data again{next.data(), static_cast<uint32_t>(next.size())};
            qv_oxa_handle* h2 = qv_oxa_init(&session.tuning, nullptr, &again, 80, 60, 3, session.cmc, nullptr);
            QV_FUZZ_CHECK(h2 != nullptr);
            qv_oxa_deinit(h2);
        }
        qv_oxa_deinit(h);
    }
    if (mkn != nullptr) {
        qv_binary_data note = qv_mkn_prepare(mkn, 0);
        qv_fuzz::Touch(note.data, note.size);
        qv_mkn_uninit(mkn);
    }
    return 0;
}
