// The vision stand-in's face search, portable: faces are skin-toned blobs that hold two dark
// eye blobs side by side in their upper part, which is how faces look at the camera's scale
// in the scenes this system is tried on. The search reads the pixels only.
//
// Pure apart from its scratch memory: no global state, safe from any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace qvvision {

enum class Layout : uint32_t { kNv12 = 0, kYuy2 = 4 };

// One frame as the caller maps it: NV12 (luma rows, then interleaved Cb Cr rows at half
// height, same pitch) or packed YUY2.
struct Image {
    const uint8_t* data;
    uint64_t size;  // bytes the caller mapped; nothing beyond is read
    uint32_t width;
    uint32_t height;
    Layout layout;
    uint32_t pitch;
    uint32_t rotation;  // 0, 90, 180, 270: how far the faces are turned clockwise
};

struct Eyes {
    int32_t left_x, left_y, right_x, right_y;  // pixels; left and right as the face sees them upright
    int32_t openness;                           // 0..100, dark area of the two eyes over an open eye's
};

struct Face {
    int32_t left, top, right, bottom;  // pixels, right and bottom exclusive
    int32_t confidence;                // 0..100
    Eyes eyes;
    int32_t mouth_width;               // 0..100 of the face's width
};

struct SearchParams {
    uint32_t max_faces = 10;
    float min_face_ratio = 0.05f;  // shorter box side over the frame's shorter side
};

// Faces largest first, at most params.max_faces. False for an image that cannot be read
// (null data, odd or zero size, short pitch, size below what the layout needs, bad rotation).
bool FindFaces(const Image& image, const SearchParams& params, std::vector<Face>* faces);

// The eye and mouth measures of one face box, for a box found earlier on this image.
bool MeasureFace(const Image& image, Face* face);

}  // namespace qvvision
