// Scripted doubles of what the shared control makes through its factories: the engine and the
// two face objects. A test owns their scripts (what they answer, what they saw) and installs
// them for its own life with EngineDoubles; nothing is kept from one test to the next.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <mfidl.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ext_control.h"
#include "engine/frame_metadata_ring.h"

namespace TestSupport {

// A COM object standing for one of the engine's control interfaces; it only counts references.
class UnknownObject final : public IUnknown {
public:
    explicit UnknownObject(ULONG initialReferences = 0) : references(initialReferences) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown))
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    std::atomic<ULONG> references;
};

// How the engines made while the script is installed behave, and what happened to them. By
// default an engine starts, offers no control interface, and answers with nothing. Two pins may
// call at once: what is recorded in lists goes in under the lock.
struct EngineScript {
    std::mutex lock;

    // The factory.
    HRESULT factoryResult = S_OK;
    bool makeEngine = true;
    std::atomic<int> factoryCalls{0};
    std::atomic<int32_t> factoryKind{-1};

    // Life: the first Init calls answer initResults in order, the later ones initResult.
    std::vector<HRESULT> initResults;
    HRESULT initResult = S_OK;
    HRESULT startResult = S_OK;
    std::atomic<int> initCalls{0};
    std::atomic<int> uninitCalls{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> startCalls{0};
    DWORD startQueue = 0;
    LONG startPriority = 0;

    // The control interfaces it offers.
    bool offersAeControl = false;
    bool offersAfControl = false;
    UnknownObject aeControl;
    UnknownObject afControl;

    // Scene mode (each engine starts from `scene` and keeps what is set) and colour effect.
    ADVCI_SCENE_MODE scene = SCENE_MODE_NIGHT;
    HRESULT sceneResult = S_OK;
    std::vector<ADVCI_SCENE_MODE> scenesSet;
    HRESULT colourEffectResult = E_NOTIMPL;

    // The pins' types and the face objects' settings (written out whether or not it has them).
    bool selectsInputType = false;
    std::vector<int> enhancementPins;
    bool faceSettings = false;
    uint32_t faceFirst = 11;
    uint32_t faceSecond = 22;

    // What the streams read of it.
    uint32_t platformTag = kPlatformDVK1;
    uint32_t sensorMode = 0;
    bool rotation = false;
    bool customFlag[3] = {false, false, false};
    bool exposureReady = true;
    CaptureGateWords gate = {};
    bool useRing = false;
    FrameMetadataRing ring;

    // The frame makernote, and what it was asked for.
    HRESULT makernoteResult = S_OK;
    std::vector<uint8_t> makernote;
    std::atomic<int> makernoteCalls{0};
    uint32_t makernoteWidth = 0;
    uint32_t makernoteHeight = 0;
    uint32_t makernoteFormat = 0;

    // The still road.
    PrivateStillSettings still = {};
    int stillResets = 0;
    uint64_t flashTime = 0;
    CameraInfo camera = {};
};

class ScriptedEngine final : public EngineServices {
public:
    explicit ScriptedEngine(EngineScript& script) : s_(script), scene_(script.scene) {}
    ~ScriptedEngine() override { ++s_.destroyed; }

    HRESULT Init(IKsControl*) override
    {
        const int call = s_.initCalls++;
        return static_cast<size_t>(call) < s_.initResults.size() ? s_.initResults[call] : s_.initResult;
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
        *out = nullptr;
        UnknownObject* object = nullptr;
        if (IsEqualIID(iid, IID_IAdvCIAEControl) && s_.offersAeControl)
            object = &s_.aeControl;
        else if (IsEqualIID(iid, IID_IAdvCIAFControl) && s_.offersAfControl)
            object = &s_.afControl;
        if (object == nullptr)
            return E_NOINTERFACE;
        object->AddRef();
        *out = object;
        return S_OK;
    }
    HRESULT GetSceneMode(ADVCI_SCENE_MODE* mode) override
    {
        *mode = scene_;
        return S_OK;
    }
    HRESULT SetSceneMode(ADVCI_SCENE_MODE mode) override
    {
        std::lock_guard<std::mutex> guard(s_.lock);
        s_.scenesSet.push_back(mode);
        if (SUCCEEDED(s_.sceneResult))
            scene_ = mode;
        return s_.sceneResult;
    }
    HRESULT GetColorFX(ADVCI_COLOR_EFFECT*) override { return s_.colourEffectResult; }
    HRESULT SetColorFX(ADVCI_COLOR_EFFECT) override { return s_.colourEffectResult; }
    bool SelectsInputType(int) const override { return s_.selectsInputType; }
    void SetEnhancementMediaType(int pinIndex, IMFMediaType*) override
    {
        std::lock_guard<std::mutex> guard(s_.lock);
        s_.enhancementPins.push_back(pinIndex);
    }
    bool GetFaceDetectionSettings(uint32_t* first, uint32_t* second) const override
    {
        *first = s_.faceFirst;
        *second = s_.faceSecond;
        return s_.faceSettings;
    }

    uint32_t PlatformTag() const override { return s_.platformTag; }
    bool RotationEnabled() const override { return s_.rotation; }
    bool CustomTypeFlag(int pin) const override { return pin >= 0 && pin < 3 && s_.customFlag[pin]; }
    void SetCustomTypeFlag(int pin, bool mapRead) override
    {
        if (pin >= 0 && pin < 3)
            s_.customFlag[pin] = mapRead;
    }
    uint32_t SensorModeWord() const override { return s_.sensorMode; }
    FrameMetadataRing* MetadataRing() override { return s_.useRing ? &s_.ring : nullptr; }
    bool IsExposureReady() override { return s_.exposureReady; }
    CaptureGateWords GetCaptureGateWords() const override { return s_.gate; }
    HRESULT BuildFrameMakernote(MakernoteView* out, uint32_t width, uint32_t height, uint32_t format) override
    {
        ++s_.makernoteCalls;
        s_.makernoteWidth = width;
        s_.makernoteHeight = height;
        s_.makernoteFormat = format;
        *out = {s_.makernote.empty() ? nullptr : s_.makernote.data(), static_cast<uint32_t>(s_.makernote.size())};
        return s_.makernoteResult;
    }
    void GetStillExposureInfo(FrameMetadataSlot*) override {}
    HRESULT ResetPrivateStillSettings() override
    {
        ++s_.stillResets;
        s_.still = {};
        return S_OK;
    }
    PrivateStillSettings GetPrivateStillSettings() const override { return s_.still; }
    uint32_t PhotoSequenceLength() const override { return 0; }
    uint64_t GetFlashFrameTime() override { return s_.flashTime; }
    CameraInfo GetCameraInfo() const override { return s_.camera; }
    StillRotationWords GetStillRotationWords() const override { return {}; }

private:
    EngineScript& s_;
    ADVCI_SCENE_MODE scene_;
};

// What the face objects answer, and what they were told (the lists under the lock).
struct FaceScript {
    std::mutex lock;

    // The detector.
    HRESULT detectorResult = S_OK;
    FaceDetectionResult result = {};
    uint32_t flagWord = 0;
    std::atomic<int> detectorCalls{0};  // frames
    FaceFrameRequest lastRequest = {};
    std::vector<int> detectorPins;
    std::vector<IMFMediaType*> detectorTypes;
    uint32_t settingsValue = 0;
    uint32_t detectionFirst = 0;
    uint32_t detectionSecond = 0;

    // The two feedback objects, preview first (the control makes that one first).
    HRESULT feedbackResult[2] = {S_OK, S_OK};
    std::atomic<int> feedbackCalls[2] = {{0}, {0}};  // frames
    std::vector<IMFMediaType*> feedbackTypes[2];
    std::vector<std::string> feedbackLog;  // "enable0 1", "config1 13", "device0 0" ...
    int feedbackMade = 0;
    // When set, the preview feedback holds each frame until the gate event is set.
    HANDLE holdGate = nullptr;
    HANDLE holding = nullptr;  // set when a frame is being held
};

class ScriptedFaceDetector final : public FaceDetectorServices {
public:
    explicit ScriptedFaceDetector(FaceScript& script) : s_(script) {}
    void SetMediaType(int pinIndex, IMFMediaType* type) override
    {
        std::lock_guard<std::mutex> guard(s_.lock);
        s_.detectorPins.push_back(pinIndex);
        s_.detectorTypes.push_back(type);
    }
    void SetSettingsValue(uint32_t value) override { s_.settingsValue = value; }
    void SetDetectionSettings(uint32_t first, uint32_t second) override
    {
        s_.detectionFirst = first;
        s_.detectionSecond = second;
    }
    void SetFrameBufferPool(std::shared_ptr<FrameBufferPool>) override {}
    HRESULT ProcessFrame(IMFSample*, const FaceFrameRequest& request) override
    {
        std::lock_guard<std::mutex> guard(s_.lock);
        ++s_.detectorCalls;
        s_.lastRequest = request;
        return s_.detectorResult;
    }
    void GetResult(FaceDetectionResult* result) override { *result = s_.result; }
    uint32_t FlagWord() const override { return s_.flagWord; }

private:
    FaceScript& s_;
};

class ScriptedFaceFeedback final : public FaceFeedbackServices {
public:
    ScriptedFaceFeedback(FaceScript& script, int index) : s_(script), index_(index) {}
    HRESULT SetMediaType(IMFMediaType* type) override
    {
        std::lock_guard<std::mutex> guard(s_.lock);
        s_.feedbackTypes[index_].push_back(type);
        return S_OK;
    }
    HRESULT Enable(uint32_t mode) override
    {
        Log("enable", mode);
        return S_OK;
    }
    HRESULT ApplyConfig(const uint8_t (&record)[Driver::kFdfbConfigSize]) override
    {
        uint32_t word = 0;
        std::memcpy(&word, record + 8, sizeof(word));
        Log("config", word);
        return S_OK;
    }
    void SetD3DDevice(ID3D11Device*) override { Log("device", 0); }
    HRESULT ProcessFrame(IMFSample*) override
    {
        ++s_.feedbackCalls[index_];
        if (index_ == 0 && s_.holdGate != nullptr) {
            SetEvent(s_.holding);
            WaitForSingleObject(s_.holdGate, INFINITE);
        }
        return s_.feedbackResult[index_];
    }

private:
    void Log(const char* what, uint32_t value)
    {
        std::lock_guard<std::mutex> guard(s_.lock);
        s_.feedbackLog.push_back(std::string(what) + std::to_string(index_) + " " + std::to_string(value));
    }
    FaceScript& s_;
    int index_;
};

// Installs the scripted doubles behind the control's factories for as long as it lives, and
// removes them after. Without a script the factory makes no object of that kind. The factories
// are plain functions, so they find the running test's doubles through the one installed set.
class EngineDoubles {
public:
    EngineDoubles()
    {
        EXPECT_EQ(Installed(), nullptr) << "the doubles of an earlier test are still installed";
        Installed() = this;
    }
    ~EngineDoubles()
    {
        CAdvCIExtControl::SetEngineFactory(nullptr);
        CAdvCIExtControl::SetFaceFactories(nullptr, nullptr);
        Installed() = nullptr;
    }
    EngineDoubles(const EngineDoubles&) = delete;
    EngineDoubles& operator=(const EngineDoubles&) = delete;

    void InstallEngineFactory() { CAdvCIExtControl::SetEngineFactory(&MakeEngine); }
    void InstallFaceFactories() { CAdvCIExtControl::SetFaceFactories(&MakeDetector, &MakeFeedback); }

    // What the objects made from now on follow (null: make none). The objects hold the script,
    // which must outlive them.
    void Use(EngineScript* script) { engine_ = script; }
    void Use(FaceScript* script) { faces_ = script; }
    // A fresh script, used from now on and kept until the doubles go, after every object made
    // from it has gone with the test.
    EngineScript& NewEngine()
    {
        engines_.push_back(std::make_unique<EngineScript>());
        engine_ = engines_.back().get();
        return *engine_;
    }
    FaceScript& NewFaces()
    {
        faceScripts_.push_back(std::make_unique<FaceScript>());
        faces_ = faceScripts_.back().get();
        return *faces_;
    }
    bool HasEngine() const { return engine_ != nullptr; }

private:
    static EngineDoubles*& Installed()
    {
        static EngineDoubles* installed = nullptr;
        return installed;
    }
    static HRESULT MakeEngine(DeviceKind kind, CAdvCIExtControl*, EngineServices** engine)
    {
        *engine = nullptr;
        EngineScript* s = Installed() != nullptr ? Installed()->engine_ : nullptr;
        if (s == nullptr)
            return S_OK;
        ++s->factoryCalls;
        s->factoryKind = static_cast<int32_t>(kind);
        if (FAILED(s->factoryResult))
            return s->factoryResult;
        if (s->makeEngine)
            *engine = new ScriptedEngine(*s);
        return S_OK;
    }
    static HRESULT MakeDetector(EngineServices*, IKsControl*, CAdvCIExtControl*, FaceDetectorServices** out)
    {
        FaceScript* s = Installed() != nullptr ? Installed()->faces_ : nullptr;
        *out = s != nullptr ? new ScriptedFaceDetector(*s) : nullptr;
        return S_OK;
    }
    static HRESULT MakeFeedback(IKsControl*, EngineServices*, FaceFeedbackServices** out)
    {
        FaceScript* s = Installed() != nullptr ? Installed()->faces_ : nullptr;
        *out = s != nullptr ? new ScriptedFaceFeedback(*s, s->feedbackMade++ % 2) : nullptr;
        return S_OK;
    }

    EngineScript* engine_ = nullptr;
    FaceScript* faces_ = nullptr;
    std::vector<std::unique_ptr<EngineScript>> engines_;
    std::vector<std::unique_ptr<FaceScript>> faceScripts_;
};

}  // namespace TestSupport
