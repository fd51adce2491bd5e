// The video-HDR controller as the engine owns it: the notices reach it through the
// notification queue, the ISP-configuration step hands it the multi-exposure configurations.
// The feature implements it and the module installs the factory, so the engine never names it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "engine/queues/notification_queue.h"

struct IKsControl;

namespace Engine {

class VideoHdrServices : public VideoHdrService {
public:
    virtual ~VideoHdrServices() = default;
    // A 4,268-byte configuration of the library and its tag.
    virtual void InsertCpConfig(const uint8_t* config, uint32_t tag) = 0;
};

// Makes the controller on the camera's driver; E_OUTOFMEMORY when it cannot be made.
using VideoHdrFactory = HRESULT (*)(IKsControl* driver, std::unique_ptr<VideoHdrServices>* out);

namespace Detail {
inline VideoHdrFactory& InstalledVideoHdrFactory()
{
    static VideoHdrFactory factory = nullptr;
    return factory;
}
}  // namespace Detail

// Installed by the module at load; null: the engine makes no video-HDR controller.
inline void SetVideoHdrFactory(VideoHdrFactory factory) { Detail::InstalledVideoHdrFactory() = factory; }
inline VideoHdrFactory GetVideoHdrFactory() { return Detail::InstalledVideoHdrFactory(); }

}  // namespace Engine
