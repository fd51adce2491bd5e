/*
 * Maps the three stage instances to a TRN_WEX and a configuration pipe of the engine's set, and
 * forwards runs, buffer access and sends to them. Both lookups answer null for a missing set or an
 * unlisted value, so an absent instance needs no check by the caller: Run gives -1, Buffer gives
 * null and Send does nothing.
 */
#include "engine/loop/isp_stage.h"

#include "engine/isp/wex_instances.h"

namespace Engine {

namespace {

TRN_WEX* InstanceOf(WexInstances* set, WexInstance instance)
{
    if (set == nullptr)
        return nullptr;
    switch (instance) {
    case WexInstance::kMain:
        return set->Main();
    case WexInstance::kMulti:
        return set->Multi();
    case WexInstance::kSecond:
        return set->Second();
    }
    return nullptr;
}

ConfigurationPipe* PipeOf(WexInstances* set, WexInstance instance)
{
    if (set == nullptr)
        return nullptr;
    switch (instance) {
    case WexInstance::kMain:
        return set->PipeAt(WexInstances::kMain);
    case WexInstance::kMulti:
        // The set's kMulti0 pipe stands for the whole multi-exposure instance, in Buffer as well
        // as in Send.
        return set->PipeAt(WexInstances::kMulti0);
    case WexInstance::kSecond:
        return set->PipeAt(WexInstances::kSecond);
    }
    return nullptr;
}

}  // namespace

bool WexIspStage::Present(WexInstance instance) const
{
    return InstanceOf(instances_, instance) != nullptr && PipeOf(instances_, instance) != nullptr;
}

int32_t WexIspStage::Run(WexInstance instance, NPX3WEXRuntimeParams* params, int32_t count)
{
    TRN_WEX* wex = InstanceOf(instances_, instance);
    return wex != nullptr ? wex->Run(params, count) : -1;
}

uint8_t* WexIspStage::Buffer(WexInstance instance)
{
    ConfigurationPipe* pipe = PipeOf(instances_, instance);
    return pipe != nullptr ? pipe->Buffer() : nullptr;
}

void WexIspStage::Send(WexInstance instance, uint32_t frameKind)
{
    if (ConfigurationPipe* pipe = PipeOf(instances_, instance))
        pipe->Send(frameKind);
}

}  // namespace Engine
