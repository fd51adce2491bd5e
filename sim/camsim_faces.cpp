/*
 * Turns the face records attached to samples into running counts. Add parses one sample's record,
 * scales its boxes to pixels and then updates the totals, while the other methods copy or format
 * what has been gathered. One mutex guards the counters and the last boxes, so frames may arrive
 * on one thread while another reads.
 */
#include "sim/camsim_faces.h"

#include <mfapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>

#include "base/capture_metadata_defs.h"

namespace CamSim {

namespace {

// The record as the pins write it: size, count, then {left, top, right, bottom, confidence}
// in units of 2^-31 of the frame.
constexpr UINT32 kHeader = 8, kEntry = 20, kMaxEntries = 10;

// Rounds to the nearest pixel: 2^30, half the frame, at an extent of 1920 gives 960. The product
// needs 64 bits, since it outgrows 32 before the shift.
uint32_t ToPixels(uint32_t q31, uint32_t extent)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(q31) * extent + (1u << 30)) >> 31);
}

}  // namespace

void FaceTally::Add(IMFSample* sample, uint32_t width, uint32_t height)
{
    std::vector<FaceBox> boxes;
    Microsoft::WRL::ComPtr<IMFAttributes> store;
    uint8_t record[kHeader + kEntry * kMaxEntries] = {};
    UINT32 size = 0;
    // GetBlob fails on a record longer than the buffer's ten entries, and such a frame then counts
    // as one without faces.
    if (sample != nullptr && SUCCEEDED(sample->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&store))) &&
        SUCCEEDED(store->GetBlob(MF_CAPTURE_METADATA_FACEROIS, record, sizeof(record), &size)) && size >= kHeader) {
        uint32_t count = 0;
        std::memcpy(&count, record + 4, sizeof(count));
        // Only the entries the blob holds are read.
        for (uint32_t i = 0; i < count && kHeader + kEntry * (i + 1) <= size; ++i) {
            uint32_t q[4];
            std::memcpy(q, record + kHeader + kEntry * i, sizeof(q));
            boxes.push_back({ToPixels(q[0], width), ToPixels(q[1], height), ToPixels(q[2], width), ToPixels(q[3], height)});
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    ++frames_;
    if (!boxes.empty()) {
        ++withFaces_;
        // Replaced only by a frame that has faces, so Last still answers after the faces have left
        // the picture.
        last_ = std::move(boxes);
    }
}

uint64_t FaceTally::FramesWithFaces()
{
    std::lock_guard<std::mutex> guard(lock_);
    return withFaces_;
}

std::vector<FaceBox> FaceTally::Last()
{
    std::lock_guard<std::mutex> guard(lock_);
    return last_;
}

std::string FaceTally::Text()
{
    std::lock_guard<std::mutex> guard(lock_);
    char part[96];
    std::snprintf(part, sizeof part, "faces on %llu of %llu frames", static_cast<unsigned long long>(withFaces_),
                  static_cast<unsigned long long>(frames_));
    std::string text = part;
    if (!last_.empty()) {
        text += "; the last";
        for (const FaceBox& b : last_) {
            std::snprintf(part, sizeof part, " [%u,%u %ux%u]", b.left, b.top, b.right - b.left, b.bottom - b.top);
            text += part;
        }
    }
    return text;
}

}  // namespace CamSim
