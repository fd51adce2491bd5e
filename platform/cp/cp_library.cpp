// The computational-photography library stand-in: library handles, HDR, ULL and video-HDR
// sessions, images and their 800 x 600 analysis copies, over the portable fusion core.
//
// HDR merges the bracket frames by exposure fusion and then applies the caller's tone curves to
// the luma; ULL aligns and averages the frames around the second one (the normally exposed
// frame of the capture); video HDR fuses its two frames. Every object the library hands out is
// kept in a table, so that a pointer it did not make (or already freed) is refused instead of
// followed. Images hold NV12 whatever format code they were asked for.

#include "platform/cp/cp_library.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "platform/cp/core/cp_core.h"
#include "platform/cp/cp_standin.h"

namespace {

// Stored in each session and compared on every merge and close, so a session opened for one kind
// of merge is refused by the entries of the others.
enum class SessionKind : uint32_t { kHdr, kUll, kVhdr };

struct Handle {
    // Fixed by Init; PrepareAcceleration needs it, and so does OpenUllSession when the caller asks
    // for acceleration.
    bool accelerated;
    bool prepared;
};

// The size is fixed at opening and merges demand frames of exactly that size. A session keeps no
// link to its handle, so Deinit leaves it in the table until its own close call.
struct Session {
    SessionKind kind;
    uint32_t width;
    uint32_t height;
};

struct Image {
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> bytes;  // NV12, pitch = width
};

// The descriptor comes first: the pointer handed out is the object's.
struct SmallImage {
    CpFrameDescriptor descriptor;
    std::vector<uint8_t> bytes;
};

// One mutex guards all four tables. The sets hold raw pointers and free nothing themselves: the
// entry that erases a pointer also deletes the object.
struct Objects {
    std::mutex lock;
    std::set<Handle*> handles;
    std::set<Session*> sessions;
    std::set<Image*> images;
    std::set<SmallImage*> smallImages;
};

Objects& Live()
{
    // Built on the first call, which C++ makes thread-safe, so no entry depends on an earlier
    // set-up step.
    static Objects objects;
    return objects;
}

constexpr int32_t kOk = 0;
constexpr int32_t kBadArgument = 1;
constexpr int32_t kNoMemory = 2;
constexpr int32_t kMergeFailed = 3;

// NV12 stores one chroma pair for every 2 x 2 luma block, so odd sides would leave the halved
// chroma sizes inexact.
bool ValidSize(uint32_t width, uint32_t height)
{
    return width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0 && width <= qvcp::kMaxDimension &&
           height <= qvcp::kMaxDimension;
}

template <class T>
bool IsLive(const std::set<T*>& table, const void* p)
{
    // Compares the address alone and never reads through p, so it can be asked about a pointer of
    // unknown origin. The caller must hold the lock. Null is never inserted and therefore never
    // live.
    return table.count(static_cast<T*>(const_cast<void*>(p))) != 0;
}

Session* LiveSession(void* session, SessionKind kind)
{
    Objects& o = Live();
    std::lock_guard<std::mutex> guard(o.lock);
    Session* s = static_cast<Session*>(session);
    // The table test has to come first, as s->kind may be read only once the pointer is known to
    // be live. The lock ends with this call, so the session must stay open until the caller has
    // finished with it.
    return IsLive(o.sessions, s) && s->kind == kind ? s : nullptr;
}

// An NV12 view of a descriptor of the given size, or false when the descriptor cannot hold it.
bool ViewOf(const CpFrameDescriptor& d, uint32_t width, uint32_t height, qvcp::Nv12View* view)
{
    if (d.address == 0 || d.width != width || d.height != height || d.stride < d.width || !ValidSize(width, height))
        return false;
    // Worked out in 64 bits so that a large stride and height cannot wrap and pass the size test.
    // A stride of 1920 and 1080 rows need 2073600 * 3 / 2 = 3110400 bytes.
    const uint64_t need = uint64_t(d.stride) * d.height * 3 / 2;
    if (uint64_t(d.size) < need)
        return false;
    // Chroma follows directly after stride * height bytes of luma and shares its stride; padding
    // at the end of the rows counts towards that offset.
    uint8_t* luma = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(d.address));
    *view = {luma, luma + size_t(d.stride) * d.height, d.width, d.height, d.stride, d.stride};
    return true;
}

// The frames of a merge, all of the session's size.
bool InputViews(const CpFrameDescriptor* inputs, uint32_t count, const Session& s, qvcp::Nv12View* views)
{
    // The upper bound protects the callers' view arrays, which have kCpSetFrames elements.
    if (inputs == nullptr || count == 0 || count > kCpSetFrames)
        return false;
    for (uint32_t k = 0; k < count; ++k)
        if (!ViewOf(inputs[k], s.width, s.height, &views[k]))
            return false;
    return true;
}

// The live session of a merge and the views of its frames, all of the session's size; null when
// the session is not one of this kind or a frame is missing or cannot hold its picture.
Session* MergeViews(void* session, SessionKind kind, const CpFrameDescriptor* output, const CpFrameDescriptor* inputs,
                    uint32_t count, qvcp::Nv12View* in, qvcp::Nv12View* out)
{
    Session* s = LiveSession(session, kind);
    // The null test on s must stay in front, because InputViews and ViewOf take their expected
    // size from it.
    if (s == nullptr || output == nullptr || !InputViews(inputs, count, *s, in) ||
        !ViewOf(*output, s->width, s->height, out))
        return nullptr;
    return s;
}

// Area-average resampling of one plane of interleaved samples (step 1 luma, step 2 chroma).
void ScalePlane(const uint8_t* src, uint32_t sw, uint32_t sh, size_t spitch, uint8_t* dst, uint32_t dw, uint32_t dh,
                size_t dpitch, uint32_t step)
{
    for (uint32_t y = 0; y < dh; ++y) {
        // Each output row covers source rows y0 up to but not including y1. Shrinking 1920 to 800
        // gives the ranges 0-2, 2-4, 4-7 and so on, which meet without gaps or overlap.
        const uint32_t y0 = uint32_t(uint64_t(y) * sh / dh);
        // When enlarging, both ends can round to the same row; the max then keeps one sample in
        // the box, which avoids a division by zero and repeats the nearest source sample.
        const uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * sh / dh));
        for (uint32_t x = 0; x < dw; ++x) {
            const uint32_t x0 = uint32_t(uint64_t(x) * sw / dw);
            const uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * sw / dw));
            // Interleaved components are averaged apart, so U never mixes with V.
            for (uint32_t c = 0; c < step; ++c) {
                uint32_t sum = 0;
                for (uint32_t yy = y0; yy < y1; ++yy)
                    for (uint32_t xx = x0; xx < x1; ++xx)
                        sum += src[yy * spitch + size_t(xx) * step + c];
                const uint32_t n = (y1 - y0) * (x1 - x0);
                // Adding n / 2 rounds to nearest: a sum of 7 over 4 samples gives (7 + 2) / 4 = 2,
                // where plain division would give 1.
                dst[y * dpitch + size_t(x) * step + c] = uint8_t((sum + n / 2) / n);
            }
        }
    }
}

// Chroma is scaled as a half-size picture of two-byte pairs, while its pitch stays in bytes.
void ScaleNv12(const qvcp::Nv12View& s, const qvcp::Nv12View& d)
{
    ScalePlane(s.y, s.width, s.height, s.y_pitch, d.y, d.width, d.height, d.y_pitch, 1);
    ScalePlane(s.uv, s.width / 2, s.height / 2, s.uv_pitch, d.uv, d.width / 2, d.height / 2, d.uv_pitch, 2);
}

// The view points into the image's own storage, so it is good only until DestroyImage is called.
qvcp::Nv12View ImageView(Image* image)
{
    uint8_t* y = image->bytes.data();
    return {y, y + size_t(image->width) * image->height, image->width, image->height, image->width, image->width};
}

// A copy or scale endpoint: a live image or a plane descriptor that holds its picture.
bool EndpointView(const void* p, qvcp::Nv12View* view)
{
    if (p == nullptr)
        return false;
    {
        Objects& o = Live();
        std::lock_guard<std::mutex> guard(o.lock);
        // Images and plane descriptors arrive through the same void pointer, so the table decides:
        // only an address that is not a live image is read as a CpPlaneDescriptor.
        if (IsLive(o.images, p)) {
            *view = ImageView(static_cast<Image*>(const_cast<void*>(p)));
            return true;
        }
    }
    const CpPlaneDescriptor* d = static_cast<const CpPlaneDescriptor*>(p);
    if (d->luma == 0 || d->chroma == 0 || !ValidSize(d->width, d->height) || d->stride < d->width)
        return false;
    // The first comparison keeps the unsigned subtraction from wrapping. Chroma may start beyond
    // the end of luma but not inside it: with stride 800 and 600 rows it lies at least 480000
    // bytes further on.
    if (d->chroma < d->luma || d->chroma - d->luma < uint64_t(d->stride) * d->height ||
        uint64_t(d->size) < uint64_t(d->stride) * d->height * 3 / 2)
        return false;
    *view = {reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(d->luma)),
             reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(d->chroma)),
             d->width,
             d->height,
             d->stride,
             d->stride};
    return true;
}

// Takes its extent from s alone, so the caller must make sure that d has the same size. A chroma
// row is also width bytes long, being width / 2 pairs, and row padding in d is left as it was.
void CopyNv12(const qvcp::Nv12View& s, const qvcp::Nv12View& d)
{
    for (uint32_t y = 0; y < s.height; ++y)
        std::memcpy(d.y + size_t(y) * d.y_pitch, s.y + size_t(y) * s.y_pitch, s.width);
    for (uint32_t y = 0; y < s.height / 2; ++y)
        std::memcpy(d.uv + size_t(y) * d.uv_pitch, s.uv + size_t(y) * s.uv_pitch, s.width);
}

// Writes the analysis copy of a result when the caller handed one over.
void WriteSmall(CpFrameDescriptor* small, const qvcp::Nv12View& result)
{
    if (small == nullptr)
        return;
    qvcp::Nv12View view;
    // The descriptor's own size is passed as the expected one, so the copy may have whatever valid
    // size the caller chose. A descriptor that cannot hold its picture is skipped and the merge
    // still reports success.
    if (ViewOf(*small, small->width, small->height, &view))
        ScaleNv12(result, view);
}

// Luma through the mean of the three curves; entries span video-range black to white.
void ApplyToneCurves(const CpToneCurves& c, const qvcp::Nv12View& v)
{
    // The curves need at least two entries, or length - 2 below would wrap; HdrMerge checks this
    // before calling.
    const uint16_t* curves[3] = {c.first, c.second, c.third};
    uint8_t table[256];
    for (int code = 0; code < 256; ++code) {
        // Maps codes 16 to 235 onto positions 0 to length - 1; codes outside that range take the
        // end entries. With 256 entries, code 89 lands at 73 / 219 * 255 = 85.
        const double t = std::clamp((code - 16) / 219.0, 0.0, 1.0) * (c.length - 1);
        // Stops one short of the last entry so that curve[i + 1] exists. At code 235 with 256
        // entries, i is 254 and f is 1, which picks entry 255 in full.
        const uint32_t i = std::min(uint32_t(t), c.length - 2);
        const double f = t - i;
        double sum = 0;
        for (const uint16_t* curve : curves)
            sum += curve[i] * (1 - f) + curve[i + 1] * f;
        // Entries count as 0 to 255, and the mean goes back to 16 to 235. If all three curves hold
        // 85 at position 85, code 89 yields 16 + 73 = 89, unchanged.
        const double out = 16 + std::clamp(sum / 3 / 255.0, 0.0, 1.0) * 219;
        table[code] = uint8_t(out + 0.5);
    }
    // Rewrites luma in place through the table and leaves chroma alone.
    for (uint32_t y = 0; y < v.height; ++y) {
        uint8_t* row = v.y + size_t(y) * v.y_pitch;
        for (uint32_t x = 0; x < v.width; ++x)
            row[x] = table[row[x]];
    }
}

int32_t FromStatus(qvcp::Status s)
{
    switch (s) {
    case qvcp::Status::kOk:
        return kOk;
    case qvcp::Status::kOutOfMemory:
        return kNoMemory;
    // Any other failure of the core is reported to the caller as one code.
    default:
        return kMergeFailed;
    }
}

// ---- entries

int32_t Init(void** handle, void* accelerationTable, void*, void*)
{
    if (handle == nullptr)
        return kBadArgument;
    // The table is only tested for presence, and its pointer is not kept. The nothrow form turns a
    // failed allocation into a return code.
    Handle* h = new (std::nothrow) Handle{accelerationTable != nullptr, false};
    if (h == nullptr)
        return kNoMemory;
    Objects& o = Live();
    std::lock_guard<std::mutex> guard(o.lock);
    o.handles.insert(h);
    *handle = h;
    return kOk;
}

void Deinit(void* handle)
{
    Objects& o = Live();
    std::lock_guard<std::mutex> guard(o.lock);
    Handle* h = static_cast<Handle*>(handle);
    // erase returns 0 for an unknown or already released pointer, so a second call does nothing;
    // the delete runs only for the call that removed the entry.
    if (o.handles.erase(h) != 0)
        delete h;
}

// Acceleration needs the table the library was initialised with.
int32_t PrepareAcceleration(void* handle)
{
    Objects& o = Live();
    std::lock_guard<std::mutex> guard(o.lock);
    Handle* h = static_cast<Handle*>(handle);
    if (!IsLive(o.handles, h) || !h->accelerated)
        return kBadArgument;
    h->prepared = true;
    return kOk;
}

// Succeeds as well when nothing was prepared; only a handle that is not live is refused.
int32_t ReleaseAcceleration(void* handle)
{
    Objects& o = Live();
    std::lock_guard<std::mutex> guard(o.lock);
    Handle* h = static_cast<Handle*>(handle);
    if (!IsLive(o.handles, h))
        return kBadArgument;
    h->prepared = false;
    return kOk;
}

// Shared by the three kinds of open call. *session is written only on success, after the new
// object has entered the table, so a failed call leaves the caller's variable untouched.
int32_t OpenSession(void** session, void* handle, uint32_t width, uint32_t height, SessionKind kind)
{
    if (session == nullptr || !ValidSize(width, height))
        return kBadArgument;
    Objects& o = Live();
    std::lock_guard<std::mutex> guard(o.lock);
    if (!IsLive(o.handles, handle))
        return kBadArgument;
    Session* s = new (std::nothrow) Session{kind, width, height};
    if (s == nullptr)
        return kNoMemory;
    o.sessions.insert(s);
    *session = s;
    return kOk;
}

int32_t CloseSession(void* session, SessionKind kind)
{
    Objects& o = Live();
    std::lock_guard<std::mutex> guard(o.lock);
    Session* s = static_cast<Session*>(session);
    // A session of another kind stays open and in the table, and the caller gets kBadArgument.
    if (!IsLive(o.sessions, s) || s->kind != kind)
        return kBadArgument;
    o.sessions.erase(s);
    delete s;
    return kOk;
}

int32_t OpenHdrSession(void** session, void* handle, uint32_t width, uint32_t height, const qv_binary_data*, uint32_t)
{
    return OpenSession(session, handle, width, height, SessionKind::kHdr);
}

int32_t CloseHdrSession(void* session)
{
    return CloseSession(session, SessionKind::kHdr);
}

int32_t HdrMerge(void* session, CpFrameDescriptor* output, CpFrameDescriptor* outputSmall,
                 const CpFrameDescriptor* inputs, const CpFrameDescriptor*, uint32_t count, const CpToneCurves* curves)
{
    qvcp::Nv12View in[kCpSetFrames], out;
    // A fusion needs at least two exposures; MergeViews checks the upper limit on count before it
    // fills the array.
    if (count < 2 || MergeViews(session, SessionKind::kHdr, output, inputs, count, in, &out) == nullptr)
        return kBadArgument;
    // Tone mapping is all or nothing: if one curve is missing or the length is below 2, the fused
    // luma is left as it is and the call still succeeds.
    const bool withCurves = curves != nullptr && curves->length >= 2 && curves->first != nullptr &&
                            curves->second != nullptr && curves->third != nullptr;
    const int32_t r = FromStatus(qvcp::FuseExposures(in, count, out));
    if (r != kOk)
        return r;
    // The curves run before the analysis copy is made, so that the small picture shows the same
    // tones as the full one.
    if (withCurves)
        ApplyToneCurves(*curves, out);
    WriteSmall(outputSmall, out);
    return kOk;
}

int32_t OpenUllSession(void** session, void* handle, uint32_t width, uint32_t height, const qv_binary_data*,
                       uint32_t accelerated)
{
    // The lock is confined to this block because OpenSession takes the same mutex, which is not
    // recursive; holding it across that call would deadlock. OpenSession checks the handle again
    // under its own lock.
    if (accelerated != 0) {
        Objects& o = Live();
        std::lock_guard<std::mutex> guard(o.lock);
        if (!IsLive(o.handles, handle) || !static_cast<Handle*>(handle)->accelerated)
            return kBadArgument;
    }
    return OpenSession(session, handle, width, height, SessionKind::kUll);
}

int32_t CloseUllSession(void* session, uint32_t, uint32_t)
{
    return CloseSession(session, SessionKind::kUll);
}

int32_t UllMerge(void* session, CpFrameDescriptor* output, CpFrameDescriptor* outputSmall,
                 const CpFrameDescriptor* inputs, const CpFrameDescriptor*, uint32_t count,
                 const CpUllParameters* parameters)
{
    qvcp::Nv12View in[kCpSetFrames], out;
    if (parameters == nullptr || MergeViews(session, SessionKind::kUll, output, inputs, count, in, &out) == nullptr)
        return kBadArgument;
    // Index 1 is the reference frame; a single frame can only be its own reference. A count of 0
    // has already been refused by MergeViews.
    const int32_t r = FromStatus(qvcp::MergeLowLight(in, count, count > 1 ? 1 : 0, out, nullptr));
    if (r == kOk)
        WriteSmall(outputSmall, out);
    return r;
}

void* CreateImage(uint32_t width, uint32_t height, uint32_t)
{
    if (!ValidSize(width, height))
        return nullptr;
    Image* image = new (std::nothrow) Image{width, height, {}};
    if (image == nullptr)
        return nullptr;
    // The vector's allocation can throw even though the object itself came from a nothrow new. The
    // image is not in the table yet, so it can be deleted here without the lock.
    try {
        image->bytes.assign(size_t(width) * height * 3 / 2, 0);
    } catch (const std::bad_alloc&) {
        delete image;
        return nullptr;
    }
    Objects& o = Live();
    std::lock_guard<std::mutex> guard(o.lock);
    // Registering the pointer is what lets EndpointView take it for an image and DestroyImage free
    // it.
    o.images.insert(image);
    return image;
}

CpFrameDescriptor* CreateSmallImage(uint32_t width, uint32_t height, uint32_t format)
{
    if (!ValidSize(width, height))
        return nullptr;
    SmallImage* small = new (std::nothrow) SmallImage{};
    if (small == nullptr)
        return nullptr;
    try {
        // The storage must get its final size before the descriptor records its address, and must
        // not be resized afterwards. An 800 x 600 image takes 720000 bytes.
        small->bytes.assign(size_t(width) * height * 3 / 2, 0);
    } catch (const std::bad_alloc&) {
        delete small;
        return nullptr;
    }
    small->descriptor = {reinterpret_cast<uintptr_t>(small->bytes.data()),
                         uint32_t(small->bytes.size()),
                         width,
                         height,
                         format,
                         width,
                         0};
    Objects& o = Live();
    std::lock_guard<std::mutex> guard(o.lock);
    o.smallImages.insert(small);
    return &small->descriptor;
}

void DestroyImage(void* image)
{
    Objects& o = Live();
    std::lock_guard<std::mutex> guard(o.lock);
    Image* i = static_cast<Image*>(image);
    if (o.images.erase(i) != 0)
        delete i;
}

void FreeSmallImage(CpFrameDescriptor* image)
{
    Objects& o = Live();
    std::lock_guard<std::mutex> guard(o.lock);
    // Undoes the &small->descriptor of CreateSmallImage, which works only while the descriptor is
    // the first member. The result is just looked up until the table confirms it.
    SmallImage* s = reinterpret_cast<SmallImage*>(image);
    if (o.smallImages.erase(s) != 0)
        delete s;
}

void CopyImage(const void* source, void* destination)
{
    qvcp::Nv12View s, d;
    // Returns nothing, so endpoints that are refused or differ in size leave the destination
    // unchanged without notice.
    if (EndpointView(source, &s) && EndpointView(destination, &d) && s.width == d.width && s.height == d.height)
        CopyNv12(s, d);
}

void ScaleImage(const void* source, void* destination, uint32_t)
{
    // Unlike CopyImage, accepts endpoints of different sizes, since ScaleNv12 fits one to the
    // other.
    qvcp::Nv12View s, d;
    if (EndpointView(source, &s) && EndpointView(destination, &d))
        ScaleNv12(s, d);
}

int32_t OpenVhdrSession(void** session, void* handle, uint32_t width, uint32_t height, uint32_t, uint32_t)
{
    return OpenSession(session, handle, width, height, SessionKind::kVhdr);
}

int32_t CloseVhdrSession(void* session)
{
    return CloseSession(session, SessionKind::kVhdr);
}

// Video-HDR frames (formats 8 and 9) are packed 4:2:2, Y0 U Y1 V: two bytes a pixel at the
// descriptor's stride.
bool PackedFrame(const CpFrameDescriptor& d, uint32_t format, uint32_t width, uint32_t height)
{
    // The stride is in bytes, so a row 1920 pixels wide needs at least 3840. The format must match
    // exactly, which keeps an input frame from being passed as the output.
    return d.format == format && d.address != 0 && d.width == width && d.height == height &&
           d.stride >= 2 * width && uint64_t(d.size) >= uint64_t(d.stride) * height && ValidSize(width, height);
}

// Keeps every luma sample and halves the chroma vertically, as 4:2:2 has a chroma row per line and
// NV12 one per two lines. The caller must have passed the frame through PackedFrame.
void PackedToNv12(const CpFrameDescriptor& d, std::vector<uint8_t>* nv12)
{
    const uint32_t w = d.width, h = d.height;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(d.address));
    nv12->resize(size_t(w) * h * 3 / 2);
    uint8_t* y = nv12->data();
    uint8_t* uv = y + size_t(w) * h;
    for (uint32_t r = 0; r < h; ++r) {
        const uint8_t* row = src + size_t(r) * d.stride;
        for (uint32_t x = 0; x < w; ++x)
            y[size_t(r) * w + x] = row[2 * x];
        if (r % 2 == 0) {
            // Always inside the frame, because the height is even and r is the first row of its
            // pair.
            const uint8_t* next = row + d.stride;
            for (uint32_t x = 0; x < w; x += 2) {
                // Rounded mean of the two rows: 100 and 101 give 202 / 2 = 101. At x = 2 the U and
                // V bytes are 5 and 7, and they go to chroma bytes 2 and 3.
                uv[size_t(r / 2) * w + x] = uint8_t((row[2 * x + 1] + next[2 * x + 1] + 1) / 2);
                uv[size_t(r / 2) * w + x + 1] = uint8_t((row[2 * x + 3] + next[2 * x + 3] + 1) / 2);
            }
        }
    }
}

// Each NV12 chroma row serves two output rows through r / 2, so both rows of a pair carry the same
// chroma. Bytes past 2 * width in a row are not written.
void Nv12ToPacked(const std::vector<uint8_t>& nv12, const CpFrameDescriptor& d)
{
    const uint32_t w = d.width, h = d.height;
    uint8_t* dst = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(d.address));
    const uint8_t* y = nv12.data();
    const uint8_t* uv = y + size_t(w) * h;
    for (uint32_t r = 0; r < h; ++r) {
        uint8_t* row = dst + size_t(r) * d.stride;
        for (uint32_t x = 0; x < w; x += 2) {
            row[2 * x] = y[size_t(r) * w + x];
            row[2 * x + 1] = uv[size_t(r / 2) * w + x];
            row[2 * x + 2] = y[size_t(r) * w + x + 1];
            row[2 * x + 3] = uv[size_t(r / 2) * w + x + 1];
        }
    }
}

// The two exposures of a video frame fused into one.
int32_t VhdrCompose(void* session, CpFrameDescriptor* output, const CpFrameDescriptor* inputs, const void*)
{
    Session* s = LiveSession(session, SessionKind::kVhdr);
    if (s == nullptr || output == nullptr || inputs == nullptr)
        return kBadArgument;
    // inputs must point to two descriptors; all three frames have to match the session's size.
    if (!PackedFrame(*output, kCpFormatVhdrOutput, s->width, s->height) ||
        !PackedFrame(inputs[0], kCpFormatVhdrInput, s->width, s->height) ||
        !PackedFrame(inputs[1], kCpFormatVhdrInput, s->width, s->height))
        return kBadArgument;
    // Turns a failed vector allocation into a return code instead of letting the exception cross
    // the function table.
    try {
        std::vector<uint8_t> planes[3];
        PackedToNv12(inputs[0], &planes[0]);
        PackedToNv12(inputs[1], &planes[1]);
        planes[2].resize(planes[0].size());
        const uint32_t w = s->width, h = s->height;
        qvcp::Nv12View in[2], out;
        // Views are taken only after all three buffers have their final size, as a later resize
        // could move the storage they point to.
        for (int k = 0; k < 3; ++k) {
            qvcp::Nv12View& v = k < 2 ? in[k] : out;
            v = {planes[k].data(), planes[k].data() + size_t(w) * h, w, h, w, w};
        }
        const int32_t status = FromStatus(qvcp::FuseExposures(in, 2, out));
        // The caller's output is touched only after a successful fusion, and the inputs have been
        // fully copied by then.
        if (status == kOk)
            Nv12ToPacked(planes[2], *output);
        return status;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

// Filled by position, so the order must follow the members of CpLibrary. Entries with the same
// signature, such as CloseHdrSession and CloseVhdrSession, could be swapped without a compile
// error.
const CpLibrary kLibrary = {
    &Init,
    &Deinit,
    &PrepareAcceleration,
    &ReleaseAcceleration,
    &OpenHdrSession,
    &CloseHdrSession,
    &HdrMerge,
    &OpenUllSession,
    &CloseUllSession,
    &UllMerge,
    &CreateImage,
    &CreateSmallImage,
    &DestroyImage,
    &FreeSmallImage,
    &CopyImage,
    &ScaleImage,
    &OpenVhdrSession,
    &CloseVhdrSession,
    &VhdrCompose,
};

}  // namespace

// Hands out the same constant table on every call; the caller has nothing to release.
extern "C" CP_LIBRARY_API const CpLibrary* GetCpLibrary(void)
{
    return &kLibrary;
}

extern "C" CP_LIBRARY_API void CpStandInLiveObjects(CpStandInCounts* counts)
{
    if (counts == nullptr)
        return;
    // All four sizes are read under one lock, so they describe the same moment. A count that stays
    // above zero after the caller's clean-up points to an object that was not released.
    Objects& o = Live();
    std::lock_guard<std::mutex> guard(o.lock);
    *counts = {uint32_t(o.handles.size()), uint32_t(o.sessions.size()), uint32_t(o.images.size()),
               uint32_t(o.smallImages.size())};
}
