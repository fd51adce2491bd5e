// The simulated driver's side of video stabilisation: the ISP's corner motion statistics of
// every frame, found where the scene's pan and hand shake moved the picture, laid out for the
// statistics configuration the engine placed in its parameter buffer; the morph tables the
// engine sends, kept with the frame they were made for, for the warp of the video pin; and the
// stream size in the sensor mode, from which the engine sizes its stabiliser.
#include <cstring>

#include "base/camera_defs.h"

#include "sim/model/corner_motion.h"
#include "sim/sim_driver.h"

namespace Sim {

namespace {

constexpr ULONG k3ADataCornerStatistics = 3;
constexpr ULONG k3ADataMorphTable = 4;
// The statistics configuration's place in the parameter buffer, and its flag.
constexpr size_t kCornerConfigOffset = 287098;
constexpr size_t kCornerConfigFlag = 287156;
// The sensor mode's output size.
constexpr size_t kModeOutputWidth = 668, kModeOutputHeight = 672;

}  // namespace

void SimCameraDriver::StreamSizeIntoSensorModeLocked(uint8_t* record) const
{
    const auto it = properties_.find({Driver::KSPROPSETID_P0ACC4AF0, 0, 0});
    if (record == nullptr || it == properties_.end() || it->second.size() < sizeof(Driver::StreamFormatInfo))
        return;
    Driver::StreamFormatInfo info;
    std::memcpy(&info, it->second.data(), sizeof(info));
    const Driver::StreamFormatEntry& video = info.entries[kPinCapture];
    const Driver::StreamFormatEntry& stream = video.width != 0 && video.height != 0 ? video : info.entries[kPinPreview];
    std::memcpy(record + kModeOutputWidth, &stream.width, sizeof(stream.width));
    std::memcpy(record + kModeOutputHeight, &stream.height, sizeof(stream.height));
}

void SimCameraDriver::TakeCornerConfigLocked()
{
    if (parameters_.size() <= kCornerConfigFlag || parameters_[kCornerConfigFlag] != 1)
        return;
    std::memcpy(&cornerConfig_, parameters_.data() + kCornerConfigOffset, sizeof(cornerConfig_));
    hasCornerConfig_ = true;
}

bool SimCameraDriver::StabilisationMethodLocked(const Driver::KsIdentifier& id, void* data, ULONG dataLength,
                                                ULONG* bytes, HRESULT* result)
{
    if (id.id == k3ADataCornerStatistics) {
        if (data == nullptr || dataLength < sizeof(qv_me_corner_statistics)) {
            *result = E_INVALIDARG;
            return true;
        }
        if (model_ == nullptr || !hasCornerConfig_) {
            *result = HRESULT_FROM_WIN32(ERROR_NOT_READY);
            return true;
        }
        // The converter's frame: the level-0 grid ends 3 pixels after its blocks, which leave
        // at most the grid count of pixels of the 7 the layout keeps free.
        const uint32_t width = cornerConfig_.levels[0].grid_end_x + 4u;
        const uint32_t height = cornerConfig_.levels[0].grid_end_y + 4u;
        const qvsim::Scene& scene = model_->GetScene();
        const uint32_t frame = model_->Last().index;
        const double dt = qvsim::FrameTimeUs() * 1e-6;
        // The search runs between the frames the engine takes: an engine late by a frame gets
        // the motion of both, one that reads a frame again finds nothing moved. After a longer
        // pause the search starts afresh on the frame before.
        const bool follows = hasCornerFrame_ && cornerFrame_ <= frame && frame - cornerFrame_ <= 2;
        const uint32_t from = follows ? cornerFrame_ : (frame != 0 ? frame - 1 : 0);
        const qvsim::SceneState before = qvsim::SceneAt(scene, from, dt);
        const qvsim::SceneState after = qvsim::SceneAt(scene, frame, dt);
        qv_me_corner_statistics filled;
        corners_.Fill(cornerConfig_, width, height, qvsim::MotionBetween(before, after, width, height), &filled);
        cornerFrame_ = frame;
        hasCornerFrame_ = true;
        std::memcpy(data, &filled, sizeof(filled));
        *bytes = sizeof(filled);
        *result = S_OK;
        return true;
    }
    if (id.id == k3ADataMorphTable) {
        if (data == nullptr || dataLength < sizeof(qv_dvs_morph_table)) {
            *result = E_INVALIDARG;
            return true;
        }
        // The grids live in the engine's process, as a kernel driver would map them.
        qv_dvs_morph_table table;
        std::memcpy(&table, data, sizeof(table));
        qvsim::MorphGrids grids;
        if (!qvsim::CopyMorphTable(&table, &grids)) {
            *result = E_INVALIDARG;
            return true;
        }
        morph_ = std::move(grids);
        // Without a corner read the step ran on no vectors: the table is the sensor's last frame's.
        morphFrame_ = hasCornerConfig_ || model_ == nullptr ? cornerFrame_ : model_->Last().index;
        ++morphTables_;
        *bytes = sizeof(table);
        *result = S_OK;
        return true;
    }
    return false;
}

size_t SimCameraDriver::MorphTablesReceived() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return morphTables_;
}

bool SimCameraDriver::LastMorphTable(qvsim::MorphGrids* grids) const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (morphTables_ == 0 || grids == nullptr)
        return false;
    *grids = morph_;
    return true;
}

bool SimCameraDriver::LatestMorphTable(uint32_t* frame, qvsim::MorphGrids* grids) const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (morphTables_ == 0 || frame == nullptr || grids == nullptr)
        return false;
    *frame = morphFrame_;
    *grids = morph_;
    return true;
}

}  // namespace Sim
