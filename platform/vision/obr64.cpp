// The vision library stand-in: face, eye, smile and blink detection over the portable face
// search. Handles are small records of their settings; every run reads only the pixels of the
// image it is given.
#include <windows.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/vision/core/face_finder.h"
#include "platform/vision/obr_vision.h"

namespace {

// The face run returns its face count through the same int32_t as these codes, so every failure
// has to stay negative.
constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;
constexpr int32_t kNullArgument = -3;
constexpr int32_t kOutOfRange = -4;
constexpr int32_t kOutOfMemory = -7;
constexpr uint32_t kMaxFaces = 32;

// All handles are plain void pointers to one record type, so this tag is what tells a face handle
// from an eye, smile or blink handle.
enum class Kind : uint32_t { kFace = 0x46414345, kEye = 0x45594521, kSmile = 0x534d494c, kBlink = 0x424c4e4b };

struct Detector {
    Kind kind;
    obr_parameters parameters;
};

// Reads the tag through the pointer, so a handle must be null or a live record from Create. Null
// and a wrong kind both give null, which the entries report as kNullArgument: an eye handle given
// to a face entry returns -3.
Detector* As(obr_handle handle, Kind kind)
{
    auto* d = static_cast<Detector*>(handle);
    return d != nullptr && d->kind == kind ? d : nullptr;
}

int32_t Create(const obr_config* config, obr_handle* handle, Kind kind)
{
    if (config == nullptr || handle == nullptr)
        return kNullArgument;
    *handle = nullptr;
    // The nothrow form turns a failed allocation into a status instead of an exception crossing
    // the C interface; *handle is already null by then. Of the configuration only max_faces is
    // used.
    auto* d = new (std::nothrow) Detector{kind, {config->max_faces, 0.05f, 120, 0, 0}};
    if (d == nullptr)
        return kOutOfMemory;
    *handle = d;
    return kOk;
}

int32_t Destroy(obr_handle handle, Kind kind)
{
    Detector* d = As(handle, kind);
    if (d == nullptr)
        return kNullArgument;
    // The handle is dead after this. Destroying a null handle is reported as kNullArgument, not
    // ignored.
    delete d;
    return kOk;
}

// Translates the descriptor for the search. Any layout other than 0 or 4 gives false, which the
// runs return as kNullArgument, the same as a missing image.
bool ToImage(const obr_image* in, qvvision::Image* out)
{
    if (in == nullptr || (in->layout != 0 && in->layout != 4))
        return false;
    *out = {in->data, in->size, in->width, in->height, in->layout == 4 ? qvvision::Layout::kYuy2 : qvvision::Layout::kNv12,
            in->pitch, in->rotation};
    return true;
}

// The face box that two eye points imply, for the proportions the search measures faces in:
// the eyes 0.34 of the width apart on the row 0.40 down, the face 1.4 times as tall as wide.
qvvision::Face BoxFromEyes(const obr_point& left, const obr_point& right)
{
    const double ex = right.x - left.x, ey = right.y - left.y;
    const double d = std::sqrt(ex * ex + ey * ey);
    qvvision::Face f = {};
    // The coordinates are whole numbers, so this catches just the case of both eyes on one point.
    // It keeps the divisions below from dividing by zero and returns an all-zero box.
    if (d < 1)
        return f;
    // A unit vector from the left eye to the right one, then the same vector turned a quarter, so
    // the box follows the tilt of the head.
    const double ax = ex / d, ay = ey / d;  // across the face
    const double dx = -ay, dy = ax;         // down the face
    // Eyes at (100, 200) and (168, 200) give d = 68, w = 200 and h = 280; the corner (ox, oy) is
    // (34, 88) and the box runs to (234, 368).
    const double w = d / 0.34, h = 1.4 * w;
    const double ox = (left.x + right.x) / 2.0 - ax * w / 2 - dx * 0.40 * h;
    const double oy = (left.y + right.y) / 2.0 - ay * w / 2 - dy * 0.40 * h;
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    // The two low bits of i pick the four corners. Their extremes form an upright box around the
    // tilted one, so a tilted face gets a box larger than w by h, and a quarter turn swaps the
    // sides.
    for (int i = 0; i < 4; ++i) {
        const double a = (i & 1) ? w : 0, b = (i & 2) ? h : 0;
        const double x = ox + ax * a + dx * b, y = oy + ay * a + dy * b;
        x0 = std::fmin(x0, x);
        y0 = std::fmin(y0, y);
        x1 = std::fmax(x1, x);
        y1 = std::fmax(y1, y);
    }
    // The box is not clipped to the image: eyes near an edge can give negative coordinates.
    f.left = int32_t(std::lround(x0));
    f.top = int32_t(std::lround(y0));
    f.right = int32_t(std::lround(x1));
    f.bottom = int32_t(std::lround(y1));
    return f;
}

}  // namespace

extern "C" {

OBR_API int32_t obr_face_detection_get_default_config(obr_config* config)
{
    if (config == nullptr)
        return kNullArgument;
    // Clearing the whole record first also zeroes the flags, the reserved words and host_hook.
    std::memset(config, 0, sizeof(*config));
    config->version = 1;
    config->size = sizeof(*config);
    config->max_faces = 10;
    return kOk;
}

OBR_API int32_t obr_face_detection_create(const obr_config* c, obr_handle* h) { return Create(c, h, Kind::kFace); }
OBR_API int32_t obr_eye_detection_create(const obr_config* c, obr_handle* h) { return Create(c, h, Kind::kEye); }
OBR_API int32_t obr_smile_detection_create(const obr_config* c, obr_handle* h) { return Create(c, h, Kind::kSmile); }
OBR_API int32_t obr_blink_detection_create(const obr_config* c, obr_handle* h) { return Create(c, h, Kind::kBlink); }

OBR_API int32_t obr_face_detection_set_parameters(obr_handle face, const obr_parameters* parameters)
{
    Detector* d = As(face, Kind::kFace);
    if (d == nullptr || parameters == nullptr)
        return kNullArgument;
    // The ratio test is written as a negated range so that NaN, which fails both comparisons, is
    // refused too. A ratio of 0 is accepted and has a meaning of its own in the run.
    if (parameters->max_faces > kMaxFaces || !(parameters->min_face_ratio >= 0.0f && parameters->min_face_ratio < 1.0f))
        return kOutOfRange;
    d->parameters = *parameters;
    return kOk;
}

OBR_API int32_t obr_face_detection_get_parameters(obr_handle face, obr_parameters* parameters)
{
    Detector* d = As(face, Kind::kFace);
    if (d == nullptr || parameters == nullptr)
        return kNullArgument;
    *parameters = d->parameters;
    return kOk;
}

OBR_API int32_t obr_face_detection_run_in_preview(obr_handle face, const obr_image* image, obr_face* faces,
                                                  uint32_t max_faces)
{
    Detector* d = As(face, Kind::kFace);
    qvvision::Image im;
    if (d == nullptr || faces == nullptr || !ToImage(image, &im))
        return kNullArgument;
    qvvision::SearchParams params;
    // The smaller limit wins: room for 4 faces with 10 configured asks for 4. The copy loop below
    // has no bound of its own, so it relies on the search keeping to this number.
    params.max_faces = max_faces < d->parameters.max_faces ? max_faces : d->parameters.max_faces;
    // A stored ratio of 0 leaves the value that SearchParams starts with.
    if (d->parameters.min_face_ratio > 0.0f)
        params.min_face_ratio = d->parameters.min_face_ratio;
    std::vector<qvvision::Face> found;
    try {
        if (!qvvision::FindFaces(im, params, &found))
            return kFailed;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    for (size_t i = 0; i < found.size(); ++i) {
        const qvvision::Face& f = found[i];
        // The straight-line distance holds for turned faces as well: eyes 30 pixels apart across
        // and 40 down give 50.
        const double ex = f.eyes.right_x - f.eyes.left_x, ey = f.eyes.right_y - f.eyes.left_y;
        faces[i] = {f.left, f.top, f.right, f.bottom, im.rotation, 0,
                    uint32_t(std::lround(std::sqrt(ex * ex + ey * ey))), uint32_t(f.confidence)};
    }
    return int32_t(found.size());
}

OBR_API int32_t obr_eye_detection_run(obr_handle eye, const obr_image* image, const obr_face* face, uint32_t view,
                                      obr_eyes* eyes)
{
    qvvision::Image im;
    if (As(eye, Kind::kEye) == nullptr || face == nullptr || eyes == nullptr || !ToImage(image, &im))
        return kNullArgument;
    if (view != 0)
        return kOutOfRange;  // frontal faces only
    // Only the box is taken from the caller's face; the rotation comes from the image descriptor,
    // and the eyes and confidence are read back after MeasureFace.
    qvvision::Face f = {};
    f.left = face->left;
    f.top = face->top;
    f.right = face->right;
    f.bottom = face->bottom;
    try {
        if (!qvvision::MeasureFace(im, &f))
            return kFailed;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    *eyes = {{f.eyes.left_x, f.eyes.left_y}, {f.eyes.right_x, f.eyes.right_y}, uint32_t(f.confidence)};
    return kOk;
}

// Rebuilds a face box from the eye points, has MeasureFace measure the mouth in it and maps widths
// 20 to 60 linearly onto 0 to 100. Width 40 scores exactly 50 and is no smile; 41 scores 52 and is
// one. *result is written only on success.
OBR_API int32_t obr_smile_detection_run_in_preview(obr_handle smile, const obr_image* image,
                                                   const obr_point* left_eye, const obr_point* right_eye,
                                                   uint32_t /*confidence*/, obr_smile* result)
{
    qvvision::Image im;
    if (As(smile, Kind::kSmile) == nullptr || left_eye == nullptr || right_eye == nullptr || result == nullptr ||
        !ToImage(image, &im))
        return kNullArgument;
    qvvision::Face f = BoxFromEyes(*left_eye, *right_eye);
    try {
        if (!qvvision::MeasureFace(im, &f))
            return kFailed;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    // A closed mouth spans about a third of the face; a smile widens it.
    const int32_t score = f.mouth_width <= 20 ? 0 : (f.mouth_width >= 60 ? 100 : (f.mouth_width - 20) * 100 / 40);
    *result = {uint32_t(score), score > 50 ? 1u : 0u};
    return kOk;
}

OBR_API int32_t obr_blink_detection_run(obr_handle blink, const obr_image* image, const obr_point* left_eye,
                                        const obr_point* right_eye, obr_blink* result)
{
    qvvision::Image im;
    if (As(blink, Kind::kBlink) == nullptr || left_eye == nullptr || right_eye == nullptr || result == nullptr ||
        !ToImage(image, &im))
        return kNullArgument;
    qvvision::Face f = BoxFromEyes(*left_eye, *right_eye);
    bool found = false;
    try {
        // A false result is not a failure here, unlike in the eye and smile runs: it counts as
        // fully closed. Otherwise one openness value serves both eyes, so openness 30 reports 70
        // and a blink on each side.
        found = qvvision::MeasureFace(im, &f);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    // No dark eye on a side: that eye is closed.
    const uint32_t closed = found ? uint32_t(100 - f.eyes.openness) : 100u;
    *result = {closed, closed > 50 ? 1u : 0u, closed, closed > 50 ? 1u : 0u};
    return kOk;
}

// A run leaves nothing behind in the record, so a reset has only the handle to check; parameters
// set earlier stay in force.
OBR_API int32_t obr_face_detection_reset(obr_handle h) { return As(h, Kind::kFace) ? kOk : kNullArgument; }
OBR_API int32_t obr_eye_detection_reset(obr_handle h) { return As(h, Kind::kEye) ? kOk : kNullArgument; }
OBR_API int32_t obr_smile_detection_reset(obr_handle h) { return As(h, Kind::kSmile) ? kOk : kNullArgument; }
OBR_API int32_t obr_blink_detection_reset(obr_handle h) { return As(h, Kind::kBlink) ? kOk : kNullArgument; }
OBR_API int32_t obr_face_detection_destroy(obr_handle h) { return Destroy(h, Kind::kFace); }
OBR_API int32_t obr_eye_detection_destroy(obr_handle h) { return Destroy(h, Kind::kEye); }
OBR_API int32_t obr_smile_detection_destroy(obr_handle h) { return Destroy(h, Kind::kSmile); }
OBR_API int32_t obr_blink_detection_destroy(obr_handle h) { return Destroy(h, Kind::kBlink); }
// Entries are resolved by name at run time, so this one is exported although there is no logging
// here to turn off.
OBR_API void obr_log_disable(void) {}
}
