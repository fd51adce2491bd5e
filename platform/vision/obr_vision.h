// The vision library's interface as the camera reaches it: loaded at run time by name and
// entries resolved by name. Records are little-endian and packed as given.
#pragma once

#include <cstdint>

#if defined(OBR_BUILD)
#define OBR_API __declspec(dllexport)
#else
#define OBR_API
#endif

extern "C" {

// The image descriptor: the first 32 bytes of the camera's per-pin image record.
struct obr_image {
    const uint8_t* data;  // luma plane first
    uint32_t size;        // bytes mapped
    uint32_t width;
    uint32_t height;
    uint32_t layout;      // 0 NV12, 4 YUY2
    uint32_t pitch;
    uint32_t rotation;    // degrees the faces are turned clockwise: 0, 90, 180, 270
};
static_assert(sizeof(obr_image) == 32, "image descriptor");

// Detector configuration (88 bytes); the field at 24 is a host hook the camera clears.
struct obr_config {
    uint32_t version;
    uint32_t size;            // 88
    uint32_t max_faces;
    uint32_t flags;
    uint32_t reserved16[2];
    uint64_t host_hook;       // offset 24
    uint32_t reserved32[14];
};
static_assert(sizeof(obr_config) == 88, "configuration");

struct obr_parameters {
    uint32_t max_faces;
    float min_face_ratio;      // shorter side of a face over the frame's shorter side
    uint16_t rip_coverage;     // in-plane rotation coverage, degrees
    uint16_t rop_coverage;     // out-of-plane rotation coverage, degrees
    uint32_t reserved;
};
static_assert(sizeof(obr_parameters) == 16, "parameters");

// A face: its box in pixels (right and bottom exclusive), then rotation in degrees, view
// (0 frontal), eye distance in pixels and confidence (0..100).
struct obr_face {
    int32_t left, top, right, bottom;
    uint32_t rotation;
    uint32_t view;
    uint32_t eye_distance;
    uint32_t confidence;
};
static_assert(sizeof(obr_face) == 32, "face record");

struct obr_point {
    int32_t x, y;
};

struct obr_eyes {
    obr_point left, right;  // as the face sees them upright
    uint32_t confidence;
};
static_assert(sizeof(obr_eyes) == 20, "eye record");

struct obr_smile {
    uint32_t score;    // 0..100
    uint32_t smiling;  // 1 when the score passes 50
};
static_assert(sizeof(obr_smile) == 8, "smile record");

struct obr_blink {
    uint32_t left_closed;   // 0..100
    uint32_t left_blink;    // 1 when closed passes 50
    uint32_t right_closed;
    uint32_t right_blink;
};
static_assert(sizeof(obr_blink) == 16, "blink record");

typedef void* obr_handle;

// Results: 0 success, -1 failure, -3 a null argument, -4 an argument out of range, -7 out of
// memory. The face run returns the number of faces (at most its maximum) or a failure.
OBR_API int32_t obr_face_detection_get_default_config(obr_config* config);
OBR_API int32_t obr_face_detection_create(const obr_config* config, obr_handle* handle);
OBR_API int32_t obr_eye_detection_create(const obr_config* config, obr_handle* handle);
OBR_API int32_t obr_smile_detection_create(const obr_config* config, obr_handle* handle);
OBR_API int32_t obr_blink_detection_create(const obr_config* config, obr_handle* handle);
OBR_API int32_t obr_face_detection_set_parameters(obr_handle face, const obr_parameters* parameters);
OBR_API int32_t obr_face_detection_get_parameters(obr_handle face, obr_parameters* parameters);
OBR_API int32_t obr_face_detection_run_in_preview(obr_handle face, const obr_image* image, obr_face* faces,
                                                  uint32_t max_faces);
OBR_API int32_t obr_eye_detection_run(obr_handle eye, const obr_image* image, const obr_face* face, uint32_t view,
                                      obr_eyes* eyes);
OBR_API int32_t obr_smile_detection_run_in_preview(obr_handle smile, const obr_image* image,
                                                   const obr_point* left_eye, const obr_point* right_eye,
                                                   uint32_t confidence, obr_smile* result);
OBR_API int32_t obr_blink_detection_run(obr_handle blink, const obr_image* image, const obr_point* left_eye,
                                        const obr_point* right_eye, obr_blink* result);
OBR_API int32_t obr_face_detection_reset(obr_handle face);
OBR_API int32_t obr_eye_detection_reset(obr_handle eye);
OBR_API int32_t obr_smile_detection_reset(obr_handle smile);
OBR_API int32_t obr_blink_detection_reset(obr_handle blink);
OBR_API int32_t obr_face_detection_destroy(obr_handle face);
OBR_API int32_t obr_eye_detection_destroy(obr_handle eye);
OBR_API int32_t obr_smile_detection_destroy(obr_handle smile);
OBR_API int32_t obr_blink_detection_destroy(obr_handle blink);
OBR_API void obr_log_disable(void);
}
