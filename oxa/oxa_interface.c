/* The 3A library's interface: the handle, the order in which the modules are built and released,
 * the argument checks of every run and the persisted-data output. */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "oxa/oxa_modules.h"
#include "oxa/statistics_context.h"
#include "oxa/statistics_input.h"
#include "oxa/statistics_store.h"
#include "oxa/tuning_context.h"
#include "qv/qv_cmc.h"
#include "qv/qv_log.h"
#include "qv/qv_nvm.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_statistics.h"
#include "tuning/mkn_scramble.h"
#include "tuning/oxad_handler.h"

#define OXA_VERSION_TEXT "TRN_v2.0_015.005"
/* One byte more than the key, for the NUL that ends the copy. */
#define OXA_KEY_SIZE (QV_MKN_KEY_LENGTH + 1)

/* Makernote records written at creation. */
enum {
    OXA_MKN_NVM_BLOB = 10,
    OXA_MKN_CMC_GENERAL = 50,
    OXA_MKN_VERSION = 118,
    OXA_MKN_CMC_NAME = 152,
    OXA_MKN_OXAD_HEADER = 165
};

/* The slots in their stated order, then the key copy. */
struct qv_oxa_handle {
    /* The slot that statistics calls update through its address and that the modules' run
       operations receive. It is null until then, because the handle starts zeroed. */
    oxa_statistics_slot* current;
    oxa_statistics_store* store;
    void* awb;
    void* ae;
    void* af;
    void* gbce;
    oxa_tuning_context* context;
    void* dsd;
    void* pa;
    /* Borrowed from the caller and may be null; qv_oxa_deinit does not release it. */
    qv_mkn* mkn;
    /* Points into key_copy of this same handle, so a handle copied by value would still refer to
       the first one's key. */
    const char* key;
    oxad_handler* oxad;
    void* sa;
    char key_copy[OXA_KEY_SIZE];
    /* Not among the stated slots: the module list the handle was built with, and what the store
     * reads of the tuning context (released after the store). */
    const oxa_modules* modules;
    oxa_statistics_context* stats_context;
};

const char* qv_oxa_get_version(void)
{
    return OXA_VERSION_TEXT;
}

/* Bytes of text before its NUL, at most limit. */
static uint32_t text_length(const char* text, uint32_t limit)
{
    uint32_t n = 0;
    /* The limit is tested first, so text[limit] is never read and a text without a NUL is cut
       there. */
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}

/* Needs h->key to be set already. Each sensor record is skipped on its own when its source is
   null, so a partly filled description still yields the rest. */
static void add_creation_records(qv_oxa_handle* h, const struct qv_cmc_t* cmc)
{
    if (h->mkn == NULL)
        return;
    qv_mkn_add_record(h->mkn, QV_MKN_FORMAT_CHAR, OXA_MKN_VERSION, OXA_VERSION_TEXT,
                      text_length(OXA_VERSION_TEXT, OXA_KEY_SIZE), h->key);
    if (cmc == NULL)
        return;
    if (cmc->general != NULL)
        qv_mkn_add_record(h->mkn, QV_MKN_FORMAT_CHAR, OXA_MKN_CMC_GENERAL,
                          cmc->general->data,
                          (uint32_t)sizeof(cmc->general->data), h->key);
    if (cmc->general_name != NULL)
        qv_mkn_add_record(h->mkn, QV_MKN_FORMAT_CHAR, OXA_MKN_CMC_NAME, cmc->general_name,
                          text_length(cmc->general_name, 256), h->key);
}

/* Builds the handle from the bottom up: key, parsed NVM, persisted data, tuning context,
   statistics store, then the modules that take these as arguments. Null comes back for a zero size
   or input count, or when the handle itself cannot be allocated; any later failure leaves a handle
   with gaps, which the runs check for. */
qv_oxa_handle* oxa_init_with_modules(const oxa_modules* modules, const qv_binary_data* tuning,
                                     const qv_binary_data* nvm, const qv_binary_data* oxad, uint32_t max_width,
                                     uint32_t max_height, uint32_t max_inputs, const struct qv_cmc_t* cmc,
                                     qv_mkn* mkn)
{
    /* Static because the handle keeps the pointer to its module list after this call returns. A
       caller's own list must likewise outlive the handle. */
    static const oxa_modules none = {NULL, NULL, NULL, NULL, NULL, NULL, NULL};
    if (max_width == 0 || max_height == 0 || max_inputs == 0)
        return NULL;
    if (modules == NULL)
        modules = &none;
    /* Zeroed memory matters: the slot of a module without a table is not written below, and its
       null is what the runs and the release test. */
    qv_oxa_handle* h = (qv_oxa_handle*)calloc(1, sizeof(*h));
    qv_log(QV_LOG_DEBUG, "QV OXA VERSION %s", OXA_VERSION_TEXT);
    if (h == NULL)
        return NULL;
    /* Done before anything is built, since the context, the store and most module inits receive
       h->key. The copy takes the key bytes alone, so the NUL is set by hand. */
    memcpy(h->key_copy, qv_mkn_scramble_build_key(), QV_MKN_KEY_LENGTH);
    h->key_copy[QV_MKN_KEY_LENGTH] = '\0';
    h->key = h->key_copy;
    h->mkn = mkn;
    h->modules = modules;

    qv_nvm* parsed = NULL;
    if (nvm != NULL && nvm->data != NULL) {
        /* The raw bytes are recorded before parsing, so a blob that fails to parse still leaves
           its record. */
        if (mkn != NULL)
            qv_mkn_add_record(mkn, QV_MKN_FORMAT_U8, OXA_MKN_NVM_BLOB, nvm->data, nvm->size, NULL);
        /* A failed parse is treated like absent NVM: the steps below get a null pointer and
           creation goes on. */
        if (qv_nvm_parse(nvm, &parsed) != 0)
            parsed = NULL;
    }
    add_creation_records(h, cmc);

    /* Must precede the modules, because the ae, af and sa inits take this handler. */
    h->oxad = oxad_handler_init(oxad, parsed);
    if (h->oxad != NULL && h->oxad->core != NULL && mkn != NULL) {
        uint32_t counter = h->oxad->core->start_counter;
        qv_mkn_add_record(mkn, QV_MKN_FORMAT_U32, OXA_MKN_OXAD_HEADER, &counter, 1, NULL);
    }
    h->context = oxa_tuning_context_init(tuning, parsed, (const qv_cmc_t*)cmc, mkn, h->key);
    h->stats_context = oxa_statistics_context_create(h->context);
    /* The store is given a pointer into stats_context, not a calibration of its own, which is why
       that object is kept in the handle and freed after the store. */
    h->store = oxa_statistics_init(h->stats_context != NULL ? &h->stats_context->calibration : NULL, max_width,
                                   max_height, max_inputs, mkn, h->key);

    /* No step depends on an earlier one: a module whose init fails leaves its slot empty. */
    if (modules->awb != NULL)
        h->awb = modules->awb->init(h->context, h->store, NULL, max_width, max_height, mkn, h->key);
    if (modules->ae != NULL)
        h->ae = modules->ae->init(h->context, h->oxad, h->store, mkn, h->key);
    if (modules->af != NULL)
        h->af = modules->af->init(h->context, h->oxad, mkn, h->key);
    if (modules->dsd != NULL)
        h->dsd = modules->dsd->init(h->store);
    if (modules->gbce != NULL)
        h->gbce = modules->gbce->init(h->context, h->store, mkn, h->key);
    if (modules->pa != NULL)
        h->pa = modules->pa->init(h->context, mkn, h->key);
    if (modules->sa != NULL)
        h->sa = modules->sa->init(h->context, h->oxad, max_width, max_height, mkn, h->key);

    /* The parse result serves the construction alone; the handle keeps no pointer to it. It is
       null here when there was no NVM or parsing failed. */
    qv_nvm_deinit(parsed);
    return h;
}

/* The same construction over the built-in module list; qv_oxa_deinit releases handles from either
   entry. */
qv_oxa_handle* qv_oxa_init(const qv_binary_data* tuning, const qv_binary_data* nvm, const qv_binary_data* oxad,
                           uint32_t max_width, uint32_t max_height, uint32_t max_inputs,
                           const struct qv_cmc_t* cmc, qv_mkn* mkn)
{
    return oxa_init_with_modules(oxa_builtin_modules(), tuning, nvm, oxad, max_width, max_height, max_inputs,
                                 cmc, mkn);
}

/* Releases each module through the table list the handle was built with. A filled slot implies its
   table was present, so the slot test also guards the table access. */
void qv_oxa_deinit(qv_oxa_handle* h)
{
    if (h == NULL)
        return;
    const oxa_modules* m = h->modules;
    if (h->ae != NULL)
        m->ae->deinit(h->ae);
    if (h->awb != NULL)
        m->awb->deinit(h->awb);
    if (h->af != NULL)
        m->af->deinit(h->af);
    if (h->gbce != NULL)
        m->gbce->deinit(h->gbce);
    if (h->pa != NULL)
        m->pa->deinit(h->pa);
    if (h->dsd != NULL)
        m->dsd->deinit(h->dsd);
    /* The store's calibration borrows the context's records; releasing the store reads none of
     * them, and nothing runs between the two releases. */
    oxa_tuning_context_deinit(h->context);
    oxa_statistics_deinit(h->store);
    oxa_statistics_context_free(h->stats_context);
    oxad_handler_deinit(h->oxad);
    /* This module goes last, after the context, the store and the persisted-data handler are
       released, so its deinit cannot rely on any of them. */
    if (h->sa != NULL)
        m->sa->deinit(h->sa);
    free(h);
}

/* Call it before the runs of a frame: they take their statistics from h->current, which is passed
   here by address. */
int32_t qv_oxa_statistics_set(qv_oxa_handle* h, const struct qv_oxa_statistics_input* input)
{
    if (h == NULL || input == NULL)
        return QV_ERR_ARGUMENT;
    oxa_statistics_take(h->store, h->mkn, input, &h->current);
    return QV_ERR_NONE;
}

/* Events go to the store and leave h->current alone; the store's own code is handed back. */
int32_t qv_oxa_sensor_events_set(qv_oxa_handle* h, const struct qv_oxa_sensor_events* events)
{
    if (h == NULL || events == NULL)
        return QV_ERR_ARGUMENT;
    return oxa_sensor_events_set_internal(h->store, events);
}

int32_t qv_oxa_ae_run(qv_oxa_handle* h, const qv_oxa_ae_input* in, qv_oxa_ae_results** out)
{
    /* On an argument error *out keeps its old value here, whereas the bracket, awb, gbce and pa
       calls clear it first. */
    if (h == NULL || in == NULL || out == NULL)
        return QV_ERR_ARGUMENT;
    *out = NULL;
    /* An absent module is no error for this run: the caller gets success with a null result, so it
       has to test *out as well as the code. */
    if (h->ae == NULL)
        return QV_ERR_NONE;
    /* The state's first field points to the results record. */
    *out = *(qv_oxa_ae_results**)h->ae;
    /* The results pointer was stored before this call, so the caller holds the record even when
       the run returns an error. */
    return h->modules->ae->run(h->current, h->ae, in->frame_kind, in->program_mode, in->metering_mode,
                               in->exposure_point, in->exposure_window, in->priority_mode, in->flicker_mode,
                               in->flash_mode, in->features, in->sensor_descriptor, in->ev_shift,
                               in->manual_exposure_time_us, in->manual_analog_gain, in->manual_iso,
                               in->manual_limits, in->exposure_count, in->drive_command, in->damping_time);
}

int32_t qv_oxa_af_run(qv_oxa_handle* h, const qv_oxa_af_input* in, qv_oxa_af_results** out)
{
    if (h == NULL || in == NULL || out == NULL)
        return QV_ERR_ARGUMENT;
    *out = NULL;
    /* Unlike exposure, an absent focus module is reported as an error. */
    if (h->af == NULL)
        return QV_ERR_CORRUPTED;
    /* Lives on this call's stack, so the pointer given to the module is valid during the run only.
       A null focus means that the caller named no region. */
    oxa_af_rect rect;
    const oxa_af_rect* focus = NULL;
    if (in->focus_region != NULL) {
        /* In 64 bits: the difference of two i32 can leave their range. */
        const qv_oxa_rect* r = in->focus_region;
        const int64_t width = (int64_t)r->right - r->left;
        const int64_t height = (int64_t)r->bottom - r->top;
        rect.left = r->left;
        rect.top = r->top;
        /* Edges become sizes, clamped to what an int32_t holds. Left 300 and right 100 give -200,
           hence 0; left -2000000000 and right 2000000000 give 4000000000, hence INT32_MAX. */
        rect.width = width < 0 ? 0 : width > INT32_MAX ? INT32_MAX : (int32_t)width;
        rect.height = height < 0 ? 0 : height > INT32_MAX ? INT32_MAX : (int32_t)height;
        focus = &rect;
    }
    *out = h->modules->af->results(h->af);
    return h->modules->af->run(h->current, h->af, in->trigger, in->mode, in->range_word, in->metering_word,
                               in->assist_mode, focus, in->lens_position, in->lens_timestamp, in->manual, in->reset);
}

int32_t qv_oxa_af_bracket(qv_oxa_handle* h, const qv_oxa_af_bracket_input* in, qv_oxa_af_bracket_results** out)
{
    if (out != NULL)
        *out = NULL;
    if (h == NULL || in == NULL || out == NULL)
        return QV_ERR_ARGUMENT;
    if (h->af == NULL)
        return QV_ERR_CORRUPTED;
    *out = h->modules->af->bracket_results(h->af);
    /* Works from the module's state and the input alone; no statistics slot is passed. */
    return h->modules->af->bracket(h->af, in->count, in->lens_position, in->mode);
}

int32_t qv_oxa_awb_run(qv_oxa_handle* h, const qv_oxa_awb_input* in, qv_oxa_awb_results** out)
{
    if (out != NULL)
        *out = NULL;
    if (h == NULL || in == NULL || out == NULL)
        return QV_ERR_ARGUMENT;
    /* Success with a null result, as for exposure. */
    if (h->awb == NULL)
        return QV_ERR_NONE;
    /* The results record lies at the start of the state. */
    *out = (qv_oxa_awb_results*)h->awb;
    return h->modules->awb->run(h->current, h->awb, in->frame_kind, in->mode, in->manual_cct_range,
                                in->manual_white_point, in->damping_time);
}

int32_t qv_oxa_gbce_run(qv_oxa_handle* h, const qv_oxa_gbce_input* in, qv_oxa_gbce_results** out)
{
    if (out != NULL)
        *out = NULL;
    /* The input is not checked here: a null one is passed on to both stages, so a module's table
       must accept it. */
    if (h == NULL || out == NULL)
        return QV_ERR_ARGUMENT;
    if (h->gbce == NULL)
        return QV_ERR_NONE;
    /* The first stage runs even without tuning records; the second needs them. Without them the
       call succeeds and *out stays null. */
    h->modules->gbce->run(h->current, in, h->gbce);
    if (h->context != NULL && h->context->records != NULL) {
        /* Curves that could not be built are not handed out as if they were. */
        const int32_t code = h->modules->gbce->run_tuned_stage(h->gbce, in);
        if (code != QV_ERR_NONE)
            return code;
        *out = (qv_oxa_gbce_results*)h->gbce;
    }
    return QV_ERR_NONE;
}

int32_t qv_oxa_pa_run(qv_oxa_handle* h, const qv_oxa_pa_input* in, qv_oxa_pa_results** out)
{
    if (out != NULL)
        *out = NULL;
    /* The tuning context is passed on to the module, so a handle whose context could not be built
       is refused as an argument error, before the module slot is looked at. */
    if (h == NULL || in == NULL || h->context == NULL || out == NULL)
        return QV_ERR_ARGUMENT;
    if (h->pa == NULL)
        return QV_ERR_CORRUPTED;
    /* The results pointer is read after the run, and a null one turns into an error because run's
       own code is dropped. */
    h->modules->pa->run(h->store, h->pa, h->context, h->current, in->awb_results, in->exposure, in->gain_factors);
    *out = *(qv_oxa_pa_results**)h->pa;
    return *out != NULL ? QV_ERR_NONE : QV_ERR_CORRUPTED;
}

int32_t qv_oxa_sa_run(qv_oxa_handle* h, const qv_oxa_sa_input* in, qv_oxa_sa_results** out)
{
    if (h == NULL || in == NULL || h->context == NULL || out == NULL)
        return QV_ERR_ARGUMENT;
    *out = NULL;
    if (h->sa == NULL)
        return QV_ERR_NONE;
    /* The results are fetched after the run, from the module's accessor rather than from the start
       of its state. */
    h->modules->sa->run(h->store, h->sa, h->context, h->current, in->awb_results, in->sensor_crop, in->frame_use);
    *out = h->modules->sa->results(h->sa);
    return QV_ERR_NONE;
}

int32_t qv_oxa_dsd_run(qv_oxa_handle* h, const qv_oxa_dsd_input* in, uint32_t* detected)
{
    if (h == NULL || in == NULL || detected == NULL)
        return QV_ERR_ARGUMENT;
    /* Without the module nothing is detected. */
    *detected =
        h->dsd != NULL ? h->modules->dsd->run(h->dsd, h->current, in->af_results, in->scene_modes_requested) : 0;
    return QV_ERR_NONE;
}

/* The shape shared by the get_oxad_record operations of ae, af and sa, so that one helper serves
   all three. */
typedef void (*oxad_getter)(qv_binary_data* out, void* state, uint32_t id);

static void add_module_record(qv_mkn* out, oxad_getter get, void* state, uint32_t id)
{
    if (get == NULL || state == NULL)
        return;
    /* Starts empty, so a getter that writes nothing adds no record. */
    qv_binary_data pair = {NULL, 0};
    get(&pair, state, id);
    if (pair.data != NULL && pair.size != 0)
        qv_mkn_add_record(out, QV_MKN_FORMAT_U8, id, pair.data, pair.size, NULL);
}

/* Collects the records in a fixed order, core, af, ae, sa, into the handler's output and
   serialises them. A module that is absent or has no data for an id is left out without an error. */
int32_t qv_oxa_get_oxad_data(qv_oxa_handle* h, qv_binary_data* out)
{
    if (h == NULL || out == NULL)
        return QV_ERR_ARGUMENT;
    qv_log(QV_LOG_DEBUG, "Enter qv_oxa_get_oxad_data()");
    if (h->oxad == NULL || h->oxad->output == NULL) {
        qv_log(QV_LOG_ERROR, "Out-oxad handler is not initialized!");
        /* Returns before *out is written, so the caller's pair is unchanged on this path. */
        return QV_ERR_CODE;
    }
    qv_mkn* o = h->oxad->output;
    const oxa_modules* m = h->modules;
    /* The core record can be missing after an allocation failure: its two records are skipped. */
    if (h->oxad->core != NULL) {
        uint32_t counter = h->oxad->core->start_counter;
        uint16_t crc = h->oxad->core->nvm_crc;
        qv_mkn_add_record(o, QV_MKN_FORMAT_U32, OXAD_ID_START_COUNTER, &counter, 1, NULL);
        qv_mkn_add_record(o, QV_MKN_FORMAT_U16, OXAD_ID_NVM_CRC, &crc, 1, NULL);
    }
    /* The slot is tested before m->af is followed, since the table may be null when the slot is
       empty. */
    if (h->af != NULL) {
        add_module_record(o, m->af->get_oxad_record, h->af, OXAD_ID_AF_HEADER);
        add_module_record(o, m->af->get_oxad_record, h->af, OXAD_ID_AF_BLOCK1);
        add_module_record(o, m->af->get_oxad_record, h->af, OXAD_ID_AF_BLOCK2);
    }
    if (h->ae != NULL) {
        add_module_record(o, m->ae->get_oxad_record, h->ae, OXAD_ID_AE_HEADER);
        add_module_record(o, m->ae->get_oxad_record, h->ae, OXAD_ID_AE_DATA);
    }
    if (h->sa != NULL) {
        add_module_record(o, m->sa->get_oxad_record, h->sa, OXAD_ID_SA_HEADER);
        add_module_record(o, m->sa->get_oxad_record, h->sa, OXAD_ID_SA_DATA);
    }
    qv_binary_data blob = qv_mkn_prepare(o, 0);
    *out = blob;
    /* The blob is already in *out at this point, so the caller must go by the code and not by a
       non-null pointer. */
    if (blob.size < 24 || blob.data == NULL)
        return QV_ERR_CODE;
    qv_log(QV_LOG_DEBUG, "Out-oxad data size: %d", (int)blob.size);
    return QV_ERR_NONE;
}
