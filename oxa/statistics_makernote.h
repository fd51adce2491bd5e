#ifndef QV_OXA_STATISTICS_MAKERNOTE_H
#define QV_OXA_STATISTICS_MAKERNOTE_H

/* Makernote records of the statistics store (all written without the scrambling key). */

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* At creation (floats): colour matrices of the characterisation and of the tuning. */
    OXA_MKN_CCM_LIGHTS = 122,          /* the second matrix of each light source */
    OXA_MKN_CCM_SETS = 167,            /* each light source's matrix and its set */
    OXA_MKN_CCM_SETS_TUNED = 168,      /* the same from the private tuning */

    /* Per frame, from the statistics input. */
    OXA_MKN_RGBS_GRID = 146,           /* u8: the first RGBS grid's cells */
    OXA_MKN_RGBS_GRID_SECOND = 171,    /* u8: the second RGBS grid's cells */
    OXA_MKN_RGBS_SIZE = 129,           /* u16: the first grid's width and height */
    OXA_MKN_AF_GRID_HEADER = 163,      /* u16: the first AF grid's four header words */
    OXA_MKN_AF_PLANE_1 = 161,          /* i32 */
    OXA_MKN_AF_PLANE_2 = 162,          /* i32 */
    OXA_MKN_EXPOSURE = 130,            /* u8: the first entry's exposure record */
    OXA_MKN_WEIGHTS = 136,             /* u8: the weight grid */
    OXA_MKN_WEIGHTS_SIZE = 137,        /* u16 */
    OXA_MKN_HISTOGRAM_RECORD = 131,    /* u8: the first histogram record, its pointers zeroed */
    OXA_MKN_HISTOGRAM_CHANNEL_0 = 132, /* u32: channels 0 to 3 of the first histogram */
    OXA_MKN_HISTOGRAM_CHANNEL_1 = 133,
    OXA_MKN_HISTOGRAM_CHANNEL_2 = 134,
    OXA_MKN_HISTOGRAM_CHANNEL_3 = 135,

    /* Per frame record (u32): the weighted luminance and colour-sum histograms. 135 is the
     * driver's channel 3 above, so the weighted luminance has a name of its own. */
    OXA_MKN_WEIGHTED_LUMINANCE = 176,
    OXA_MKN_WEIGHTED_COLOUR_SUM = 147
};

#ifdef __cplusplus
}
#endif

#endif
