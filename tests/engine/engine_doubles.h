// Stand-ins for the engine and the face objects behind the shared control, recording what
// the control asks of them. Tests install them through the control's factories.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ext_control.h"
#include "tests/support/engine_double.h"

namespace TestEngine {

// How the next engine that the factory makes behaves, and what happened to it.
struct EngineScript {
    HRESULT factoryResult = S_OK;
    bool makeEngine = true;
    HRESULT initResult = S_OK;
    HRESULT startResult = S_OK;
    HRESULT sceneResult = S_OK;
    ADVCI_SCENE_MODE scene = SCENE_MODE_NIGHT;
    uint32_t platformTag = kPlatformDVK1;
    bool selectsInputType = false;
    bool faceSettings = false;

    // Observed.
    int32_t factoryKind = -1;
    int factoryCalls = 0;
    int initCalls = 0;
    int uninitCalls = 0;
    int destroyed = 0;
    int startCalls = 0;
    DWORD startQueue = 0;
    LONG startPriority = 0;
    std::vector<ADVCI_SCENE_MODE> scenesSet;
    std::vector<int> enhancementPins;
    TestSupport::UnknownObject aeControl;
};

// The script of the running test (its fixture owns it).
inline EngineScript*& ActiveScript()
{
    static EngineScript* script = nullptr;
    return script;
}
inline EngineScript& Script()
{
    return *ActiveScript();
}

class EngineDouble final : public TestSupport::InertEngine {
public:
    explicit EngineDouble(EngineScript& script) : s_(script) {}
    ~EngineDouble() override { ++s_.destroyed; }

    HRESULT Init(IKsControl*) override
    {
        ++s_.initCalls;
        return s_.initResult;
    }
    void Uninit() override { ++s_.uninitCalls; }
    HRESULT Start(DWORD queue, LONG priority) override
    {
        ++s_.startCalls;
        s_.startQueue = queue;
        s_.startPriority = priority;
        return s_.startResult;
    }
    HRESULT QueryControlInterface(REFIID iid, void** out) override
    {
        if (!IsEqualIID(iid, IID_IAdvCIAEControl)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = &s_.aeControl;
        s_.aeControl.AddRef();
        return S_OK;
    }
    HRESULT GetSceneMode(ADVCI_SCENE_MODE* mode) override
    {
        *mode = s_.scene;
        return S_OK;
    }
    HRESULT SetSceneMode(ADVCI_SCENE_MODE mode) override
    {
        s_.scenesSet.push_back(mode);
        return s_.sceneResult;
    }
    HRESULT GetColorFX(ADVCI_COLOR_EFFECT* effect) override
    {
        *effect = COLORFX_3;
        return S_OK;
    }
    HRESULT SetColorFX(ADVCI_COLOR_EFFECT) override { return S_OK; }
    bool SelectsInputType(int) const override { return s_.selectsInputType; }
    void SetEnhancementMediaType(int pinIndex, IMFMediaType*) override { s_.enhancementPins.push_back(pinIndex); }
    bool GetFaceDetectionSettings(uint32_t* first, uint32_t* second) const override
    {
        *first = 11;
        *second = 22;
        return s_.faceSettings;
    }

    uint32_t PlatformTag() const override { return s_.platformTag; }

private:
    EngineScript& s_;
};

inline HRESULT MakeEngine(DeviceKind kind, CAdvCIExtControl*, EngineServices** engine)
{
    EngineScript& s = Script();
    ++s.factoryCalls;
    s.factoryKind = static_cast<int32_t>(kind);
    *engine = nullptr;
    if (FAILED(s.factoryResult))
        return s.factoryResult;
    if (s.makeEngine)
        *engine = new EngineDouble(s);
    return S_OK;
}

// What the face objects were told, by object.
struct FaceLog {
    std::vector<int> detectorPins;
    std::vector<IMFMediaType*> detectorTypes;
    uint32_t settingsValue = 0;
    uint32_t detectionFirst = 0;
    uint32_t detectionSecond = 0;
    std::vector<IMFMediaType*> feedbackTypes[2];
    std::vector<std::string> feedbackCalls;  // "enable0 1", "config1", "device0" ...
    int feedbackMade = 0;
};

inline FaceLog*& ActiveFaces()
{
    static FaceLog* log = nullptr;
    return log;
}
inline FaceLog& Faces()
{
    return *ActiveFaces();
}

class FaceDetectorDouble final : public FaceDetectorServices {
public:
    void SetMediaType(int pinIndex, IMFMediaType* type) override
    {
        Faces().detectorPins.push_back(pinIndex);
        Faces().detectorTypes.push_back(type);
    }
    void SetSettingsValue(uint32_t value) override { Faces().settingsValue = value; }
    void SetDetectionSettings(uint32_t first, uint32_t second) override
    {
        Faces().detectionFirst = first;
        Faces().detectionSecond = second;
    }
    void SetFrameBufferPool(std::shared_ptr<FrameBufferPool>) override {}
    HRESULT ProcessFrame(IMFSample*, const FaceFrameRequest&) override { return S_OK; }
    void GetResult(FaceDetectionResult* result) override { *result = {}; }
    uint32_t FlagWord() const override { return 0; }
};

class FaceFeedbackDouble final : public FaceFeedbackServices {
public:
    explicit FaceFeedbackDouble(int index) : index_(index) {}
    void SetMediaType(IMFMediaType* type) override { Faces().feedbackTypes[index_].push_back(type); }
    void Enable(uint32_t mode) override { Log("enable", mode); }
    void ApplyConfig(const uint8_t (&record)[Driver::kFdfbConfigSize]) override
    {
        uint32_t word = 0;
        std::memcpy(&word, record + 8, sizeof(word));
        Log("config", word);
    }
    void SetD3DDevice(ID3D11Device*) override { Log("device", 0); }
    HRESULT ProcessFrame(IMFSample*) override { return S_OK; }

private:
    void Log(const char* what, uint32_t value)
    {
        Faces().feedbackCalls.push_back(std::string(what) + std::to_string(index_) + " " + std::to_string(value));
    }
    int index_;
};

inline HRESULT MakeFaceDetector(EngineServices*, IKsControl*, CAdvCIExtControl*, FaceDetectorServices** out)
{
    *out = new FaceDetectorDouble();
    return S_OK;
}

inline HRESULT MakeFaceFeedback(IKsControl*, EngineServices*, FaceFeedbackServices** out)
{
    *out = new FaceFeedbackDouble(Faces().feedbackMade++);
    return S_OK;
}

}  // namespace TestEngine
