/* Taking a frame's statistics into the store.
 *
 * The driver's statistics arrive every frame in the engine's records. The store copies each part
 * into the buffers of one slot, checked against the capacity fixed at creation: a grid larger
 * than the slot's buffers is skipped, or resized where the part can be resized (AF planes,
 * weight grids, shading tables); an absent part stays absent. The same frame id again only adds
 * to what the slot holds, so derived values computed in between stay. */

#include <stdbool.h>
#include <string.h>

#include "oxa/maths/grid_resize.h"
#include "oxa/statistics_store.h"

/* First frame-kind codes of a flash still, which go to the second slot. */
enum { KIND_FLASH_DECIDED = 2, KIND_FLASH_FORCED = 3 };

static uint32_t min_u32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

/* Every slot's view carries a pointer to its store, so slot 0 can be reached from either view. The
   view passed in may be slot 0's own, which is then returned. */
oxa_statistics_slot* oxa_statistics_primary_slot_get(const oxa_statistics_slot* view)
{
    return view != NULL ? &view->derived.store->views[0] : NULL;
}

/* The slot is told by the view's address, so the argument must point into the store's own views
   array. A struct copy of slot 0's view would be taken for slot 1. Unlike the primary-slot getter,
   null is not accepted. */
oxa_statistics_slot* oxa_statistics_other_slot(const oxa_statistics_slot* view)
{
    oxa_statistics_store* s = view->derived.store;
    return view == &s->views[0] ? &s->views[1] : &s->views[0];
}

/* Views and data run in parallel: views[i] describes data[i]. The address test is the one of
   oxa_statistics_other_slot, with the same condition on the argument. */
oxa_statistics_slot_data* oxa_statistics_slot_data_of(const oxa_statistics_slot* view)
{
    oxa_statistics_store* s = view->derived.store;
    return view == &s->views[0] ? &s->data[0] : &s->data[1];
}

/* Ascending order, the same for every set, so two sets of one slot cannot each hold a mutex the
   other waits for. With all of them held, no accessor that takes its value's mutex can see a
   half-written frame. */
static void lock_slot(oxa_statistics_slot* view)
{
    for (uint32_t m = 0; m < OXA_STATISTICS_MUTEXES; ++m)
        qv_mutex_lock(&view->derived.mutexes[m]);
}

static void unlock_slot(oxa_statistics_slot* view)
{
    for (uint32_t m = 0; m < OXA_STATISTICS_MUTEXES; ++m)
        qv_mutex_unlock(&view->derived.mutexes[m]);
}

/* Turns the slot over to a new frame id. The view's pointers are cleared so that a part the new
   frame lacks reads as absent, while the buffers in data keep their old contents and sizes.
   take_rgbs and take_af compare against those kept sizes. Called with all of the slot's mutexes
   held. */
static void start_frame(oxa_statistics_store* s, oxa_statistics_slot* view, oxa_statistics_slot_data* data,
                        uint64_t frame_id, uint64_t timestamp, uint32_t roi_orientation)
{
    /* isp_parameters is left out of the clearing: the slot's ISP copy stays in force until a frame
       brings a new one. */
    memset(view->inputs, 0, sizeof view->inputs);
    view->indices_used = 0;
    view->roi_list = NULL;
    view->frame_kinds = NULL;
    view->frame_kind_count = 0;
    view->frame_flags = NULL;
    view->white_point = NULL;
    for (uint32_t n = 0; n < s->inputs; ++n) {
        oxa_statistics_derived* d = &data->derived[n];
        /* With the computed flags at zero, the derived values count as not yet computed for this
           frame. Larger results such as the frame record and the histogram sets are not wiped, so
           their flag has to be tested before they are read. */
        memset(d->computed, 0, sizeof d->computed);
        d->total_exposure = 0;
        d->brightness = 0;
        d->low_light = 0;
        d->af_motion = 0;
        d->frame_difference = 0;
        d->roi.count = 0;
    }
    /* Dropping the counts empties both caches; the old entries stay in memory but are out of
       range. */
    data->rect_count = 0;
    data->luma_range_count = 0;
    view->frame_id = frame_id;
    view->valid = 1;
    view->timestamp = timestamp;
    view->roi_orientation = roi_orientation;
    view->grid_size_changed = 0;
    view->weight_grid_changed = 0;
}

/* Copies the exposure records and frame kinds into the slot and points the view at the copies.
   Entries may come in any order of statistics index; if two name the same index, the later one
   overwrites what it brings. */
static void take_entries(oxa_statistics_store* s, oxa_statistics_slot* view, oxa_statistics_slot_data* data,
                         const qv_oxa_frame_parameters* fp)
{
    if (fp == NULL)
        return;
    if (fp->entries != NULL) {
        const uint32_t count = min_u32(fp->entry_count, s->inputs);
        for (uint32_t i = 0; i < count; ++i) {
            const qv_oxa_frame_parameter_entry* e = &fp->entries[i];
            const uint32_t idx = e->statistics_index;
            if (idx >= s->inputs)
                continue;
            /* Highest index seen plus one, not a count: entries for indices 2 and 0 give 3, though
               index 1 received nothing. Readers still have to test the pointers of each input. */
            if (view->indices_used < idx + 1)
                view->indices_used = idx + 1;
            oxa_statistics_input_view* in = &view->inputs[idx];
            in->distance_to_convergence = e->distance_to_convergence;
            in->converged = e->converged;
            /* A record missing from the entry leaves the view's pointer alone: null on a new
               frame, or the earlier copy when the same frame id is set again. */
            if (e->exposure != NULL) {
                data->inputs[idx].exposure = *e->exposure;
                in->exposure = &data->inputs[idx].exposure;
            }
            if (e->sensor_exposure != NULL) {
                data->inputs[idx].sensor_exposure = *e->sensor_exposure;
                in->sensor_exposure = &data->inputs[idx].sensor_exposure;
            }
        }
    }
    if (fp->kinds != NULL && fp->kind_count > 0) {
        const uint32_t kinds = min_u32(fp->kind_count, OXA_FRAME_KINDS_MAX);
        memcpy(data->kinds, fp->kinds, kinds * sizeof(qv_oxa_frame_kind));
        view->frame_kinds = data->kinds;
        view->frame_kind_count = kinds;
    }
}

/* Grids and histograms are paired with the frame-parameter entries: the i-th belongs to the
 * statistics index of the i-th entry. 0xFFFFFFFF for an entry that names no index of the
 * store. */
static uint32_t paired_index(const oxa_statistics_store* s, const qv_oxa_frame_parameters* fp, uint32_t i)
{
    const uint32_t idx = fp->entries[i].statistics_index;
    return idx < s->inputs ? idx : 0xFFFFFFFFu;
}

/* How many array elements can be paired with an entry and stored. Without entries nothing can be
   placed, since only an entry says which input a grid belongs to. Three grids with two entries
   give 2, and the third grid is ignored. */
static uint32_t pair_count(const oxa_statistics_store* s, const qv_oxa_frame_parameters* fp, const void* array,
                           uint32_t count)
{
    if (array == NULL || fp == NULL || fp->entries == NULL)
        return 0;
    return min_u32(min_u32(count, fp->entry_count), s->inputs);
}

/* The first grid copied, whose size the weight grid is brought to; null when none was. */
static const qv_oxa_rgbs_grid* take_rgbs(oxa_statistics_store* s, oxa_statistics_slot* view,
                                         oxa_statistics_slot_data* data, const qv_oxa_frame_parameters* fp,
                                         const qv_oxa_rgbs_grid* const* grids, uint32_t count)
{
    /* Points at the slot's copy rather than the caller's grid, so its size is the one just stored. */
    const qv_oxa_rgbs_grid* first = NULL;
    const uint32_t pairs = pair_count(s, fp, grids, count);
    /* Widened to 64 bits before multiplying, so that the comparison with the grid's cell count
       cannot be upset by a wrapped product. */
    const uint64_t capacity = (uint64_t)s->width * s->height;
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t idx = paired_index(s, fp, i);
        const qv_oxa_rgbs_grid* g = grids[i];
        /* A skipped pair does not end the loop, so later grids still land on the index of their
           own entry. */
        if (idx == 0xFFFFFFFFu || g == NULL || g->cells == NULL)
            continue;
        const uint64_t cells = (uint64_t)g->width * g->height;
        if (cells > capacity)
            continue;
        qv_oxa_rgbs_grid* stored = &data->inputs[idx].rgbs;
        /* The stored size is that of the last grid this slot took for this input, perhaps from an
           earlier frame, because start_frame does not clear it. Within a frame the flag is only
           ever raised; start_frame lowers it. */
        if (stored->width != g->width || stored->height != g->height)
            view->grid_size_changed = 1;
        stored->width = g->width;
        stored->height = g->height;
        stored->flags = g->flags;
        stored->cells = data->inputs[idx].rgbs_cells;
        memcpy(data->inputs[idx].rgbs_cells, g->cells, (size_t)cells * QV_OXA_RGBS_CELL_BYTES);
        view->inputs[idx].rgbs_grid = stored;
        if (first == NULL)
            first = stored;
    }
    return first;
}

/* Brings weights to dw x dh and sets the copy's size to match. dst->cells must have room for dw *
   dh cells; the callers see to that by deriving the size from a grid that passed the capacity
   check or from the reduced maximum. */
static void resize_weights(const uint8_t* src, uint16_t sw, uint16_t sh, oxa_weight_copy* dst, uint16_t dw,
                           uint16_t dh)
{
    dst->width = dw;
    dst->height = dh;
    /* Too small to interpolate: every cell counts once. */
    if (resize_2d_array_uint8(src, sw, sh, dst->cells, dw, dh) != QV_ERR_NONE)
        memset(dst->cells, 1, (size_t)dw * dh);
}

/* Under the store lock. */
static void take_weight_grid(oxa_statistics_store* s, oxa_statistics_slot* view, const qv_oxa_weight_grid* wg,
                             const qv_oxa_rgbs_grid* first)
{
    /* Without an RGBS grid from this call there is no size to resize to, so the store's earlier
       weight copies stay in use. */
    if (wg == NULL || wg->weights == NULL || first == NULL)
        return;
    const uint64_t wcells = (uint64_t)wg->width * wg->height;
    const uint64_t capacity = (uint64_t)s->width * s->height;
    /* Both sizes are compared before the bytes, so memcmp stays within the received copy. The RGBS
       size is part of the test because the same weights must be resized again when the grid they
       are matched to changes. */
    const bool unchanged = s->weights_rgbs.width == first->width && s->weights_rgbs.height == first->height &&
                           s->weights_received.width == wg->width && s->weights_received.height == wg->height &&
                           wcells > 0 && memcmp(s->weights_received.cells, wg->weights, (size_t)wcells) == 0;
    if (unchanged)
        return;
    view->weight_grid_changed = 1;
    /* Equal sizes need no interpolation. The copy fits because first passed the capacity check in
       take_rgbs and has the same number of cells. */
    if (wg->width == first->width && wg->height == first->height) {
        s->weights_rgbs.width = wg->width;
        s->weights_rgbs.height = wg->height;
        memcpy(s->weights_rgbs.cells, wg->weights, (size_t)wcells);
    } else {
        resize_weights(wg->weights, wg->width, wg->height, &s->weights_rgbs, first->width, first->height);
    }
    /* A third of the RGBS grid on each side, rounded down and capped: 64 x 48 gives 21 x 16 before
       the cap. The reduction starts from the RGBS-size copy, which therefore has to be finished
       first. */
    const uint16_t rw = (uint16_t)min_u32(first->width / 3u, OXA_DSD_WIDTH_MAX);
    const uint16_t rh = (uint16_t)min_u32(first->height / 3u, OXA_DSD_HEIGHT_MAX);
    resize_weights(s->weights_rgbs.cells, s->weights_rgbs.width, s->weights_rgbs.height, &s->weights_reduced, rw,
                   rh);
    if (wcells <= capacity) {
        memcpy(s->weights_received.cells, wg->weights, (size_t)wcells);
        s->weights_received.width = wg->width;
        s->weights_received.height = wg->height;
    } else {
        /* Larger than the store keeps: not kept, so the next frame resizes it again. */
        s->weights_received.width = 0;
        s->weights_received.height = 0;
    }
}

/* Gives the slot its own weights for this frame. The store's copies are shared by both slots, so a
   flash still set later would otherwise change the weights that slot 0's accessors read. Runs
   under the store lock, and also for a frame without a weight grid, which then gets the last ones. */
static void snapshot_weights(const oxa_statistics_store* s, oxa_statistics_slot_data* data)
{
    data->weights.width = s->weights_rgbs.width;
    data->weights.height = s->weights_rgbs.height;
    memcpy(data->weights.cells, s->weights_rgbs.cells, (size_t)s->weights_rgbs.width * s->weights_rgbs.height);
    data->reduced_weights.width = s->weights_reduced.width;
    data->reduced_weights.height = s->weights_reduced.height;
    memcpy(data->reduced_weights.cells, s->weights_reduced.cells,
           (size_t)s->weights_reduced.width * s->weights_reduced.height);
}

/* Scales value by to / from, rounding down and capping at 65535: 16 with to 128 and from 64 gives
   32. from must not be zero; take_af calls it only for source sides of at least 2. The 64-bit
   product cannot overflow. */
static uint16_t scale_u16(uint16_t value, uint32_t to, uint32_t from)
{
    const uint64_t v = (uint64_t)value * to / from;
    return v > 0xFFFFu ? 0xFFFFu : (uint16_t)v;
}

/* The largest side the nearest-neighbour resize takes. */
enum { AF_SIDE_MAX = 32767 };

/* An AF plane at twice its width and height, as the nearest-neighbour resize gives it at that
 * scale (destination cell i takes source cell i / 2 on every side up to AF_SIDE_MAX): each value
 * twice in its row, each row twice. Half-size AF grids are the common case, and this is a copy
 * rather than a lookup per cell. */
static void double_plane(const uint32_t* restrict src, uint32_t width, uint32_t height, uint32_t* restrict dst)
{
    /* For a 2 x 1 source holding a, b the output rows are a a b b and again a a b b. dst needs
       four times the source's cells and must not overlap it. */
    const size_t out_width = 2u * (size_t)width;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* row = src + (size_t)y * width;
        /* Source row y fills output row 2y, and the copy at the end of the loop body repeats it as
           row 2y + 1. */
        uint32_t* out = dst + 2u * (size_t)y * out_width;
        for (uint32_t x = 0; x < width; ++x) {
            out[2 * x] = row[x];
            out[2 * x + 1] = row[x];
        }
        memcpy(out + out_width, out, out_width * sizeof(uint32_t));
    }
}

/* Copies AF grids, normally bringing them to the size of the RGBS grid of the same input.
   take_rgbs must have run first in the call, because the target size is read from the view it
   fills. */
static void take_af(oxa_statistics_store* s, oxa_statistics_slot* view, oxa_statistics_slot_data* data,
                    const qv_oxa_frame_parameters* fp, const qv_oxa_af_grid* const* grids, uint32_t count)
{
    const uint32_t pairs = pair_count(s, fp, grids, count);
    const uint64_t capacity = (uint64_t)s->width * s->height;
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t idx = paired_index(s, fp, i);
        const qv_oxa_af_grid* a = grids[i];
        if (idx == 0xFFFFFFFFu || a == NULL)
            continue;
        oxa_statistics_input_copy* in = &data->inputs[idx];
        qv_oxa_af_grid* stored = &in->af;
        const uint64_t cells = (uint64_t)a->width * a->height;
        /* No resize when the size equals that of the slot's last stored grid, or when a side is 0
           or 1. The second case also keeps zero sides away from the divisions in the resizing
           branch. */
        const bool as_is = (stored->width == a->width && stored->height == a->height) || a->width <= 1 ||
                           a->height <= 1;
        if (as_is) {
            if (cells > capacity)
                continue;
            *stored = *a;
            /* The struct copy above brought the caller's plane pointers along. Each is replaced by
               the slot's own buffer or by null, so that none of them outlives the call. */
            for (int p = 0; p < 2; ++p) {
                stored->planes[p] = a->planes[p] != NULL ? in->af_buffers[p] : NULL;
                if (a->planes[p] != NULL)
                    memcpy(in->af_buffers[p], a->planes[p], (size_t)cells * sizeof(int32_t));
            }
        } else {
            uint32_t tw, th;
            const qv_oxa_rgbs_grid* rgbs = view->inputs[idx].rgbs_grid;
            /* Target size in order of preference: the RGBS grid's, then the AF grid's own if it
               fits, then the store's full capacity. Each has at most capacity cells, so the
               resized planes fit the buffers. */
            if (rgbs != NULL) {
                tw = rgbs->width;
                th = rgbs->height;
            } else if (cells <= capacity) {
                tw = a->width;
                th = a->height;
            } else {
                tw = s->width;
                th = s->height;
            }
            if (tw < 1 || th < 1)
                continue;
            /* A 32 x 24 AF grid with a 64 x 48 RGBS grid takes the short path. Both sides must be
               exactly doubled; 32 x 24 to 64 x 47 goes through the general resize. */
            const bool doubled = tw == 2u * a->width && th == 2u * a->height && tw <= AF_SIDE_MAX && th <= AF_SIDE_MAX;
            for (int p = 0; p < 2; ++p) {
                /* Cleared first, so a plane that is absent or whose resize fails stays null
                   instead of showing an earlier frame's values. */
                stored->planes[p] = NULL;
                if (a->planes[p] == NULL)
                    continue;
                if (doubled) {
                    double_plane((const uint32_t*)a->planes[p], a->width, a->height, (uint32_t*)in->af_buffers[p]);
                    stored->planes[p] = in->af_buffers[p];
                } else if (resize_2d_array_uint32_nearest((const uint32_t*)a->planes[p], a->width, a->height,
                                                          (uint32_t*)in->af_buffers[p], (int32_t)tw,
                                                          (int32_t)th) == QV_ERR_NONE) {
                    stored->planes[p] = in->af_buffers[p];
                }
            }
            stored->block_width = scale_u16(a->block_width, tw, a->width);
            stored->block_height = scale_u16(a->block_height, th, a->height);
            stored->width = (uint16_t)tw;
            stored->height = (uint16_t)th;
        }
        /* Set even when both planes ended up null, so a reader has to test each plane and not just
           the grid. */
        view->inputs[idx].af_grid = stored;
    }
}

/* Histograms are never resized: one with more than QV_OXA_HISTOGRAM_BINS_MAX bins is skipped
   whole, and the view keeps what it had for that input. */
static void take_histograms(oxa_statistics_store* s, oxa_statistics_slot* view, oxa_statistics_slot_data* data,
                            const qv_oxa_frame_parameters* fp, const qv_oxa_histogram* const* histograms,
                            uint32_t count)
{
    const uint32_t pairs = pair_count(s, fp, histograms, count);
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t idx = paired_index(s, fp, i);
        const qv_oxa_histogram* h = histograms[i];
        if (idx == 0xFFFFFFFFu || h == NULL || h->bins > QV_OXA_HISTOGRAM_BINS_MAX)
            continue;
        oxa_statistics_input_copy* in = &data->inputs[idx];
        qv_oxa_histogram* stored = &in->histogram;
        stored->bins = h->bins;
        memcpy(stored->totals, h->totals, sizeof stored->totals);
        for (int ch = 0; ch < 4; ++ch) {
            /* An absent channel becomes null while the others are still copied, so one missing
               channel does not cost the whole histogram. */
            stored->channels[ch] = h->channels[ch] != NULL ? in->histogram_buffers[ch] : NULL;
            if (h->channels[ch] != NULL)
                memcpy(in->histogram_buffers[ch], h->channels[ch], (size_t)h->bins * sizeof(uint32_t));
        }
        /* The slot has buffers for four channels only, so the last two pointers are set to null
           rather than left undefined for readers. */
        stored->channels[4] = NULL;
        stored->channels[5] = NULL;
        view->inputs[idx].histogram = stored;
    }
}

static int32_t clamp_roi(int32_t v)
{
    return v < 0 ? 0 : (v > QV_OXA_ROI_SPACE ? QV_OXA_ROI_SPACE : v);
}

/* Copies at most QV_OXA_ROI_MAX regions and brings each into the range 0 to QV_OXA_ROI_SPACE. A
   null or empty list leaves the view as it is, so a second set of the same frame does not remove
   regions given by the first. */
static void take_rois(oxa_statistics_slot* view, oxa_statistics_slot_data* data, const qv_oxa_roi_list* list)
{
    if (list == NULL || list->count == 0 || list->entries == NULL)
        return;
    const uint32_t n = min_u32(list->count, QV_OXA_ROI_MAX);
    memcpy(data->roi_entries, list->entries, n * sizeof(qv_oxa_roi));
    for (uint32_t i = 0; i < n; ++i) {
        qv_oxa_roi* r = &data->roi_entries[i];
        r->left = clamp_roi(r->left);
        r->top = clamp_roi(r->top);
        r->right = clamp_roi(r->right);
        r->bottom = clamp_roi(r->bottom);
        /* An inverted region becomes an empty one at its left or top edge: left 50 and right 20
           end as 50 and 50. Done after the clamping, so the edge copied is already in range and
           the later width is never negative. */
        if (r->right < r->left)
            r->right = r->left;
        if (r->bottom < r->top)
            r->bottom = r->top;
    }
    data->roi_list.count = n;
    data->roi_list.entries = data->roi_entries;
    view->roi_list = &data->roi_list;
}

/* The light-source matrices are copied into the slot's own table, so that no pointer of the
 * caller's stays in the store; the lookup planes, which the store does not read, are dropped. */
static void take_isp(oxa_statistics_slot_data* data, const qv_oxa_isp_parameters* isp)
{
    if (isp == NULL)
        return;
    data->isp = *isp;
    /* Redirected right after the struct copy, before any early use, so the slot's record points at
       its own table even when the frame brings none; the matrices already there then stay. */
    data->isp.matrix_set = &data->light_matrices;
    const qv_oxa_light_matrix_table* table = isp->matrix_set;
    if (table != NULL) {
        const uint32_t n = min_u32(table->count, OXA_LIGHT_MATRICES_MAX);
        /* Missing keys or matrices are zeroed for the n entries rather than left over from an
           earlier table, which would pair new keys with old matrices. */
        if (table->keys != NULL)
            memcpy(data->light_matrices.keys, table->keys, n * sizeof(float));
        else
            memset(data->light_matrices.keys, 0, n * sizeof(float));
        if (table->matrices != NULL)
            memcpy(data->light_matrices.matrices, table->matrices, (size_t)n * 9 * sizeof(float));
        else
            memset(data->light_matrices.matrices, 0, (size_t)n * 9 * sizeof(float));
        data->light_matrices.count = n;
    }
    /* Gains 0 and 3 are both replaced by their mean: 1.9 and 2.1 become 2.0 each. Only the slot's
       copy changes, not the caller's record. */
    const float green = (data->isp.wb_gains[0] + data->isp.wb_gains[3]) / 2.0f;
    data->isp.wb_gains[0] = green;
    data->isp.wb_gains[3] = green;
}

/* Under the store lock. Planes larger than the characterisation's shading grid are resized to
 * it; a copy that cannot be completed leaves the stored record marked invalid. */
static void take_shading(oxa_statistics_store* s, const qv_oxa_shading_record* sh)
{
    if (sh == NULL)
        return;
    oxa_shading_copy* copy = &s->shading;
    qv_oxa_shading_record* rec = &copy->record;
    /* The flag, pairs and single values are refreshed even for an invalid record; its planes and
       size are not, so they may still be those of an earlier one. */
    rec->valid = sh->valid;
    memcpy(rec->pairs, sh->pairs, sizeof rec->pairs);
    rec->value_200 = sh->value_200;
    rec->value_204 = sh->value_204;
    rec->value_208 = sh->value_208;
    if (!sh->valid)
        return;
    /* Each side is checked, not the cell count: with a capacity of 17 x 13, a 20 x 5 record is
       resized although it has fewer cells. */
    const bool fits = copy->capacity_width >= sh->width && copy->capacity_height >= sh->height;
    const uint64_t cells = (uint64_t)sh->width * sh->height;
    for (int p = 0; p < 4; ++p) {
        rec->planes[p] = sh->planes[p] != NULL ? copy->buffers[p] : NULL;
        if (sh->planes[p] == NULL)
            continue;
        if (fits) {
            memcpy(copy->buffers[p], sh->planes[p], (size_t)cells * sizeof(float));
        } else if (resize_2d_array_float(sh->planes[p], sh->width, sh->height, copy->buffers[p],
                                         copy->capacity_width, copy->capacity_height) != QV_ERR_NONE) {
            /* Planes already handled are new and the remaining ones old, with the size not yet
               updated. Clearing valid is what tells readers not to use the mixture. */
            rec->valid = 0;
            return;
        }
    }
    rec->width = fits ? sh->width : copy->capacity_width;
    rec->height = fits ? sh->height : copy->capacity_height;
}

oxa_statistics_slot* oxa_statistics_set_internal(oxa_statistics_store* store, uint64_t frame_id, uint64_t timestamp,
                                                 const qv_oxa_frame_parameters* frame_parameters,
                                                 const qv_oxa_frame_flags* frame_flags,
                                                 const qv_oxa_rgbs_grid* const* rgbs_grids, uint32_t rgbs_count,
                                                 const qv_oxa_af_grid* const* af_grids, uint32_t af_count,
                                                 const qv_oxa_histogram* const* histograms, uint32_t histogram_count,
                                                 const qv_oxa_roi_list* roi_list, uint32_t roi_orientation,
                                                 const qv_oxa_isp_parameters* isp_parameters,
                                                 const qv_oxa_shading_record* shading,
                                                 const qv_oxa_white_point* white_point)
{
    if (store == NULL)
        return NULL;
    /* All rejections come before any lock or write, so a rejected frame leaves both slots and the
       shared state untouched. */
    const uint32_t entries = frame_parameters != NULL ? frame_parameters->entry_count : 0;
    if (entries > store->inputs || rgbs_count > store->inputs || af_count > store->inputs ||
        histogram_count > store->inputs)
        return NULL;
    const qv_oxa_frame_parameters* fp = frame_parameters;
    /* Only the first frame kind decides the slot; a flash code in a later one has no effect. A
       frame without kinds goes to slot 0. */
    const bool flash = fp != NULL && fp->kinds != NULL && fp->kind_count > 0 &&
                       (fp->kinds[0].code == KIND_FLASH_DECIDED || fp->kinds[0].code == KIND_FLASH_FORCED);
    const uint32_t slot = flash ? 1 : 0;
    oxa_statistics_slot* view = &store->views[slot];
    oxa_statistics_slot_data* data = &store->data[slot];

    lock_slot(view);
    /* The valid test covers a slot that has not held a frame yet, whose frame_id could happen to
       equal the new one. For a repeated id the first call's timestamp and ROI orientation are
       kept. */
    if (!view->valid || view->frame_id != frame_id)
        start_frame(store, view, data, frame_id, timestamp, roi_orientation);
    take_entries(store, view, data, fp);
    const qv_oxa_rgbs_grid* first = take_rgbs(store, view, data, fp, rgbs_grids, rgbs_count);
    /* Taken after the slot's mutexes, never before, which keeps one lock order throughout. The
       weight update and its snapshot share one hold, so a set of the other slot cannot change the
       weights between them. */
    qv_mutex_lock(&store->shared_lock);
    store->last_slot = slot;
    /* Needs the grid take_rgbs returned, so it cannot move ahead of that call. The AF and
       histogram copies touch only the slot and are left until the store lock is released. */
    take_weight_grid(store, view, fp != NULL ? fp->weight_grid : NULL, first);
    snapshot_weights(store, data);
    take_shading(store, shading);
    qv_mutex_unlock(&store->shared_lock);
    take_af(store, view, data, fp, af_grids, af_count);
    take_histograms(store, view, data, fp, histograms, histogram_count);
    if (frame_flags != NULL) {
        data->flags = *frame_flags;
        view->frame_flags = &data->flags;
    }
    take_rois(view, data, roi_list);
    take_isp(data, isp_parameters);
    if (white_point != NULL) {
        data->white_point = *white_point;
        view->white_point = &data->white_point;
    }
    /* The view is returned with no lock held. Its pointers lead into the slot's buffers, which the
       next set of the same slot overwrites. */
    unlock_slot(view);
    return view;
}

int32_t oxa_sensor_events_set_internal(oxa_statistics_store* store, const qv_oxa_sensor_events* events)
{
    if (store == NULL)
        return QV_ERR_ARGUMENT;
    if (events == NULL)
        return QV_ERR_NONE;
    qv_mutex_lock(&store->shared_lock);
    for (uint32_t l = 0; l < OXA_SENSOR_EVENT_LISTS; ++l) {
        /* Lists 0 to 2 hold full events and have a ring each; list 3 is the short list, with its
           own event type and ring. */
        const uint32_t count = l < 3 ? events->lists[l].count : events->short_list.count;
        const bool present = l < 3 ? events->lists[l].events != NULL : events->short_list.events != NULL;
        if (!present) {
            /* A list absent from this call counts as empty, but its ring and running write count
               stay, so later events continue where the last ones ended. */
            store->events_stored[l] = 0;
            continue;
        }
        /* The number of events this call left in the ring, not a running total: a call with 3
           events sets 3 even if the ring held 20. */
        store->events_stored[l] = min_u32(count, OXA_SENSOR_EVENT_RING);
        /* The first two lists keep the oldest events of a call, the others the newest. */
        const uint32_t take = l < 2 ? min_u32(count, OXA_SENSOR_EVENT_RING) : count;
        for (uint32_t i = 0; i < take; ++i) {
            /* Counted up before use, so the first event ever written goes to position 1 and the
               twentieth to position 0. The newest event is always at events_written modulo the
               ring size. */
            const uint64_t slot = ++store->events_written[l] % OXA_SENSOR_EVENT_RING;
            if (l < 3)
                store->event_rings[l][slot] = events->lists[l].events[i];
            else
                store->short_ring[slot] = events->short_list.events[i];
        }
    }
    qv_mutex_unlock(&store->shared_lock);
    return QV_ERR_NONE;
}

/* Keeps each list sorted ascending and free of duplicates by inserting at the place found. The
   comparison of fraction with itself rejects NaN, which would compare false with every entry and
   break the order. */
int32_t oxa_statistics_request_percentile(oxa_statistics_store* store, uint32_t list, float fraction)
{
    if (store == NULL || list >= OXA_PERCENTILE_LISTS || fraction != fraction)
        return QV_ERR_ARGUMENT;
    oxa_percentile_list* l = &store->percentiles[list];
    uint32_t at = 0;
    for (; at < l->count; ++at) {
        if (l->fractions[at] == fraction)
            return QV_ERR_NONE;
        if (l->fractions[at] > fraction)
            break;
    }
    /* Checked after the search, so asking again for a fraction already in a full list still
       succeeds. */
    if (l->count == OXA_PERCENTILES_MAX)
        return QV_ERR_ARGUMENT;
    /* Makes room at the insertion point: adding 0.25 to 0.1, 0.5 moves 0.5 up one place and stores
       at index 1. The ranges overlap, hence memmove; at the end of the list it moves nothing. */
    memmove(&l->fractions[at + 1], &l->fractions[at], (l->count - at) * sizeof(float));
    l->fractions[at] = fraction;
    ++l->count;
    return QV_ERR_NONE;
}
