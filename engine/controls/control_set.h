// The engine's application control interfaces as one set: the shared context and state, the
// interface objects, and the lookup the shared camera control's QueryInterface uses. The set
// is the identity of every interface in it: with an outer object (the shared control) the
// reference count and QueryInterface are the outer object's; without one (an engine made on
// its own) the set counts references itself and never frees anything (the engine owns it).
#pragma once

#include <windows.h>

#include <atomic>

#include "AdvCI.h"
#include "engine/controls/ae_control.h"
#include "engine/controls/af_control.h"
#include "engine/controls/awb_control.h"
#include "engine/controls/control_context.h"
#include "engine/controls/control_object.h"
#include "engine/controls/flash_control.h"
#include "engine/controls/scene_control.h"

namespace Engine {

class ControlSet final : public ControlIdentity {
public:
    explicit ControlSet(const ControlContext& context);
    ControlSet(const ControlSet&) = delete;
    ControlSet& operator=(const ControlSet&) = delete;
    ~ControlSet() = default;

    // One of the five control interfaces, with a reference taken through it; null and
    // E_NOINTERFACE for any other identifier (or the tuning control while none is attached).
    HRESULT QueryControlInterface(REFIID iid, void** out);

    // ControlIdentity
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // The tuning control object (built beside the set, its identity this set); not owned.
    void SetTuningControl(IAdvCITuningControl* tuning) { tuning_ = tuning; }
    ControlIdentity& Identity() { return *this; }
    // The engine's driver, known from its Init.
    void SetDriver(IKsControl* driver) { context_.driver = driver; }

    const ControlContext& Context() const { return context_; }
    ControlState& State() { return state_; }
    AeControl& Ae() { return ae_; }
    AwbControl& Awb() { return awb_; }
    AfControl& Af() { return af_; }
    FlashControl& Flash() { return flash_; }
    SceneControl& Scenes() { return scenes_; }

private:
    IUnknown* Lookup(REFIID iid);

    ControlContext context_;
    ControlState state_;
    std::atomic<ULONG> references_{1};
    AeControl ae_;
    AwbControl awb_;
    AfControl af_;
    FlashControl flash_;
    SceneControl scenes_;
    IAdvCITuningControl* tuning_ = nullptr;
};

}  // namespace Engine
