/*
 * Collects ISP parameter blocks in one buffer that the caller owns and hands them to the driver
 * together. Apply copies blocks in and raises pending_ when at least one was taken; Send then
 * stamps the frame kind, passes the whole buffer on and lowers the flag. Several Apply calls can
 * therefore share one Send.
 */
#include "engine/isp/configuration_pipe.h"

#include <cstring>

#include "base/trace.h"
#include "engine/driver_protocol.h"
#include "engine/setup/engine_environment.h"

namespace Engine {

namespace IB = qv::IspBuffer;

ConfigurationPipe::ConfigurationPipe(IKsControl* control, uint8_t* buffer) : buffer_(buffer), control_(control)
{
    if (buffer_)
        std::memset(buffer_, 0, IB::kBytes);
    else
        Trace::Write(Trace::kError, 0, "configuration pipe: no parameter buffer");
    ReadCameraSetting(L"WexBlocksOff", &blockMask_);
}

ConfigurationPipe::~ConfigurationPipe()
{
    control_ = nullptr;
}

void ConfigurationPipe::StoreConfiguration(const void* record)
{
    if (record)
        std::memcpy(configuration_, record, sizeof(configuration_));
}

int32_t ConfigurationPipe::Apply(const void* const* results)
{
    if (!buffer_ || !results)
        return 0;
    if (IB::ApplyBlocks(buffer_, results, blockMask_))
        pending_ = true;
    // Indexes results up to 14, so the array needs at least 15 entries, with null for a block not
    // delivered.
    for (int block : {11, 14}) {
        const IB::BlockPlace* p = IB::PlaceOf(block);
        if (results[block] && buffer_[p->flag]) {
            const uint8_t* b = buffer_ + p->offset;
            Trace::Write(Trace::kVerbose, 0, "block %d: %02x %02x %02x %02x", block, b[0], b[1], b[2], b[3]);
        }
    }
    return 0;
}

void ConfigurationPipe::Send(uint32_t frameKind)
{
    if (!buffer_)
        return;
    IB::WriteFrameKind(buffer_, frameKind);
    if (pending_ && control_) {
        ULONG returned = 0;
        const HRESULT hr = Driver::SendMethod(control_, Driver::KSMETHODSETID_3AData, 1, buffer_, IB::kBytes, &returned);
        if (FAILED(hr))
            Trace::Write(Trace::kError, 0, "parameter buffer: send 0x%08lx", static_cast<unsigned long>(hr));
    }
    // Lowered after a failed send too, so a later Send on its own does not repeat those blocks.
    pending_ = false;
    IB::ClearValidFlags(buffer_);
}

}  // namespace Engine
