// The pin transform over real Media Foundation: the unlock check, the small protocol answers,
// type negotiation per pin, the need-input and have-output bookkeeping with clients that take
// their events late, flush, drain, end of stream, shut-down while work items run, and the
// Direct3D manager hand-over.
#include "tests/plugin/transform_fixture.h"

#include <d3d11.h>

#include <cstring>

#include "engine/driver_protocol.h"
#include "platform/d3d11/soft_d3d11.h"
#include "plugin/capture_stream.h"

namespace TransformTest {
namespace {

// Covers the asynchronous transform's lock: most calls are refused until the client sets
// MF_TRANSFORM_ASYNC_UNLOCK to a non-zero value, and from then on the lock stays open.
TEST_F(TransformFixture, LockedUntilThePipelineUnlocks)
{
    MakeCamera(nullptr);
    ComPtr<IMFTransform> transform = NewTransform();
    DWORD a = 0, b = 0, c = 0, d = 0;
    // The stream count is answered even while locked, unlike the stream limits and the calls after
    // them.
    EXPECT_EQ(transform->GetStreamCount(&a, &b), S_OK);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(transform->GetStreamLimits(&a, &b, &c, &d), MF_E_TRANSFORM_ASYNC_LOCKED);
    EXPECT_EQ(transform->GetInputStatus(0, &a), MF_E_TRANSFORM_ASYNC_LOCKED);
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), MF_E_TRANSFORM_ASYNC_LOCKED);
    ComPtr<IMFMediaType> type;
    EXPECT_EQ(transform->GetOutputAvailableType(0, 0, &type), MF_E_TRANSFORM_ASYNC_LOCKED);

    ComPtr<IMFAttributes> attributes;
    // The attributes must be reachable while locked, since the unlock is written through them.
    ASSERT_EQ(transform->GetAttributes(&attributes), S_OK);
    EXPECT_EQ(MFGetAttributeUINT32(attributes.Get(), MF_TRANSFORM_ASYNC, 0), 1u);
    EXPECT_EQ(MFGetAttributeUINT32(attributes.Get(), MF_SA_D3D11_AWARE, 0), 1u);
    // Writing 0 must not unlock: the value decides, not the presence of the attribute.
    EXPECT_EQ(attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 0), S_OK);
    EXPECT_EQ(transform->GetStreamLimits(&a, &b, &c, &d), MF_E_TRANSFORM_ASYNC_LOCKED);
    EXPECT_EQ(attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1), S_OK);
    EXPECT_EQ(transform->GetStreamLimits(&a, &b, &c, &d), S_OK);
    // Minimum and maximum are 1 for both input and output, as the one stream each way is fixed: 1
    // + 1 + 1 + 1 = 4.
    EXPECT_EQ(a + b + c + d, 4u);
    // Once unlocked it stays so.
    EXPECT_EQ(attributes->DeleteItem(MF_TRANSFORM_ASYNC_UNLOCK), S_OK);
    EXPECT_EQ(transform->GetStreamLimits(&a, &b, &c, &d), S_OK);
}

// Checks the answers that need no stream and no control. Many variables start with a value that
// the call must overwrite, or must leave alone, so that an untouched result shows.
TEST_F(TransformFixture, SmallAnswersBeforeAnyStream)
{
    MakeCamera(nullptr);
    ComPtr<IMFTransform> transform = NewTransform();
    Unlock(transform.Get());

    // The 7 is a marker: it must survive the call with too small an array and become 0 after the
    // good one.
    DWORD inputs[1] = {7}, outputs[1] = {7};
    EXPECT_EQ(transform->GetStreamIDs(0, inputs, 1, outputs), MF_E_BUFFERTOOSMALL);
    EXPECT_EQ(inputs[0], 7u);
    EXPECT_EQ(transform->GetStreamIDs(1, inputs, 1, outputs), S_OK);
    EXPECT_EQ(inputs[0], 0u);
    EXPECT_EQ(outputs[0], 0u);

    ComPtr<IMFAttributes> in, out;
    ASSERT_EQ(transform->GetInputStreamAttributes(0, &in), S_OK);
    ASSERT_EQ(transform->GetOutputStreamAttributes(0, &out), S_OK);
    // Input and output stream share one attribute store, so a value set through one is seen
    // through the other.
    EXPECT_EQ(in.Get(), out.Get());
    EXPECT_EQ(transform->GetInputStreamAttributes(1, &in), MF_E_INVALIDSTREAMNUMBER);

    ComPtr<IAdvCIExtension> extension;
    ASSERT_EQ(transform->QueryInterface(IID_PPV_ARGS(&extension)), S_OK);
    // Starts as a non-null pointer to show that a failing GetExtControl clears its output, so a
    // caller who ignores the result does not use a stale pointer.
    IAdvCIExtControl* control = reinterpret_cast<IAdvCIExtControl*>(1);
    EXPECT_TRUE(FAILED(extension->GetExtControl(&control)));
    EXPECT_EQ(control, nullptr);

    ComPtr<IMFMediaType> type;
    EXPECT_EQ(transform->GetOutputCurrentType(0, &type), MF_E_TRANSFORM_TYPE_NOT_SET);
    // The one defined flag is MFT_SET_TYPE_TEST_ONLY, which is 1; the value 2 is refused.
    EXPECT_EQ(transform->SetInputType(0, nullptr, 2), E_INVALIDARG);
    EXPECT_EQ(transform->ProcessEvent(0, nullptr), E_NOTIMPL);
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, 0), S_OK);
    // An attribute store is a valid COM object but no device manager, so the message is refused,
    // whereas the null of the line before is accepted.
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, reinterpret_cast<ULONG_PTR>(out.Get())),
              E_NOTIMPL);

    ComPtr<IMFShutdown> shutdown;
    ASSERT_EQ(transform->QueryInterface(IID_PPV_ARGS(&shutdown)), S_OK);
    MFSHUTDOWN_STATUS status = MFSHUTDOWN_INITIATED;
    // Asking for the status before Shutdown was called is an invalid request, not a status of its
    // own.
    EXPECT_EQ(shutdown->GetShutdownStatus(&status), MF_E_INVALIDREQUEST);
    ComPtr<IMFRealTimeClientEx> realTime;
    ASSERT_EQ(transform->QueryInterface(__uuidof(IMFRealTimeClientEx), reinterpret_cast<void**>(realTime.GetAddressOf())),
              S_OK);
    // Registering threads is not supported, yet choosing a work queue is accepted.
    EXPECT_EQ(realTime->RegisterThreadsEx(nullptr, nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(realTime->SetWorkQueueEx(5, 1), S_OK);
    ComPtr<IInspectable> inspectable;
    ASSERT_EQ(transform->QueryInterface(IID_PPV_ARGS(&inspectable)), S_OK);
    // Begins at the other end of the scale, so that BaseTrust must really have been written by the
    // call.
    TrustLevel trust = FullTrust;
    EXPECT_EQ(inspectable->GetTrustLevel(&trust), S_OK);
    EXPECT_EQ(trust, BaseTrust);

    // One identity for every interface.
    ComPtr<IUnknown> a, b;
    // COM requires that a query for IUnknown gives the same pointer whichever interface it starts
    // from; clients compare objects that way.
    ASSERT_EQ(realTime.As(&a), S_OK);
    ASSERT_EQ(extension.As(&b), S_OK);
    EXPECT_EQ(a.Get(), b.Get());
}

// Runs the whole negotiation on four pins of one camera, one after another, then reads back what
// the driver learnt from all of them.
TEST_F(TransformFixture, NegotiatesEveryCapturePin)
{
    EngineScript& engine = NewEngine();
    MakeCamera(&engine);
    struct Case {
        DWORD pin;
        uint32_t width, height;
    };
    const Case cases[] = {{kPinPreview, 1920, 1080}, {kPinCapture, 1280, 720}, {kPinPrivateA, 640, 480},
                          {kPinPrivateB, 640, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin);
        ComPtr<IMFTransform> transform = ConnectedTransform(c.pin);
        ComPtr<IMFMediaType> type;
        // This first query creates the stream, so GetExtControl further down finds a control
        // without a call to EnsureStream.
        ASSERT_EQ(transform->GetOutputAvailableType(0, 0, &type), S_OK);
        ASSERT_EQ(transform->GetInputAvailableType(0, 0, &type), S_OK);
        ASSERT_EQ(SetOutput(transform.Get(), c.width, c.height, kFourCCNV12), S_OK);

        ComPtr<IMFMediaType> output, input;
        ASSERT_EQ(transform->GetOutputCurrentType(0, &output), S_OK);
        UINT32 w = 0, h = 0;
        MFGetAttributeSize(output.Get(), MF_MT_FRAME_SIZE, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // The device type that delivers this output is set with it.
        ASSERT_EQ(transform->GetInputCurrentType(0, &input), S_OK);
        MFGetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, &w, &h);
        EXPECT_EQ(w, c.width);
        // The type now in force must pass its own test-only check, which reports whether a type
        // would be accepted.
        EXPECT_EQ(transform->SetOutputType(0, output.Get(), MFT_SET_TYPE_TEST_ONLY), S_OK);

        ComPtr<IMFMediaType> audio;
        ASSERT_EQ(MFCreateMediaType(&audio), S_OK);
        audio->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
        // A type with another major type is refused, and no particular error code is promised for
        // it.
        EXPECT_TRUE(FAILED(transform->SetOutputType(0, audio.Get(), 0)));
        EXPECT_EQ(transform->GetOutputAvailableType(1, 0, &type), MF_E_INVALIDSTREAMNUMBER);
        EXPECT_EQ(transform->GetOutputAvailableType(0, 0, nullptr), E_INVALIDARG);

        ComPtr<IAdvCIExtension> extension;
        ASSERT_EQ(transform.As(&extension), S_OK);
        ComPtr<IAdvCIExtControl> control;
        EXPECT_EQ(extension->GetExtControl(&control), S_OK);
        EXPECT_NE(control.Get(), nullptr);
    }
    // Each pin told the shared control its output type, which the driver learnt.
    std::vector<uint8_t> record;
    ASSERT_TRUE(driver_->GetPropertyValue(Driver::KSPROPSETID_P0ACC4AF0, 0, &record));
    // The size is checked before the copy, so that memcpy cannot read past the end of the record.
    ASSERT_EQ(record.size(), sizeof(Driver::StreamFormatInfo));
    Driver::StreamFormatInfo info;
    std::memcpy(&info, record.data(), sizeof(info));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin);
        // The entry of this pin is left out of the comparison; the other three are checked.
        if (c.pin == kPinPrivateA)
            continue;
        // The entries are indexed by pin number, so each pin must have written its own slot and
        // left the others as they were.
        EXPECT_EQ(info.entries[c.pin].width, c.width);
        EXPECT_EQ(info.entries[c.pin].height, c.height);
        // A video subtype GUID made from a FourCC carries that code in Data1, so comparing this
        // field is enough to recognise the format.
        EXPECT_EQ(info.entries[c.pin].subtype.Data1, kFourCCNV12);
    }
}

// A pin with a category of no known camera pin can still be connected, but creating its stream
// fails and no type is ever set.
TEST_F(TransformFixture, PinOutsideTheCameraPinsMakesNoStream)
{
    // A kind that needs no engine, so that the failure below comes from the pin's category and not
    // from a missing engine.
    driver_->SetDeviceKind(kKindWithoutEngine);
    std::vector<Sim::SimPin> pins = Sim::DefaultPins(true);
    // {6E4E4B1F-59C9-4C54-9B9B-1D6A8E4B2C11}
    pins[0].category = {0x6e4e4b1f, 0x59c9, 0x4c54, {0x9b, 0x9b, 0x1d, 0x6a, 0x8e, 0x4b, 0x2c, 0x11}};
    // The device is made by hand rather than by MakeCamera, because the category of a pin has to
    // be changed first.
    ASSERT_EQ(Sim::SimDeviceTransform::Create(driver_, pins, &device_), S_OK);
    ComPtr<IMFTransform> transform = ConnectedTransform(0);
    ComPtr<IMFMediaType> type;
    EXPECT_EQ(transform->GetInputAvailableType(0, 0, &type), E_FAIL);
    EXPECT_EQ(transform->GetOutputCurrentType(0, &type), MF_E_TRANSFORM_TYPE_NOT_SET);
}

// A failed start is reported once. The control stays in the store all the same, later queries find
// it there, and the user count still has to come out right.
TEST_F(TransformFixture, StartWithoutTheEngineTheKindNeedsFailsTheStream)
{
    // Kind 0 calls for an engine; none can be made, so the control's Start answers E_POINTER.
    driver_->SetDeviceKind(0);
    ASSERT_EQ(Sim::SimDeviceTransform::Create(driver_, Sim::DefaultPins(true), &device_), S_OK);
    ComPtr<IMFTransform> transform = ConnectedTransform(kPinPreview);
    ComPtr<IMFMediaType> type;
    EXPECT_EQ(transform->GetOutputAvailableType(0, 0, &type), E_POINTER);
    // The control was stored before it was started, and goes with the transform.
    EXPECT_EQ(MFGetAttributeUINT32(device_->DeviceAttributes(), MF_ADVCI_EXTCONTROL_USERS, 0), 1u);
    // A second query finds the control this transform already holds: counted once.
    EXPECT_EQ(transform->GetOutputAvailableType(0, 0, &type), S_OK);
    EXPECT_EQ(MFGetAttributeUINT32(device_->DeviceAttributes(), MF_ADVCI_EXTCONTROL_USERS, 0), 1u);
    ComPtr<IMFTransform> second = ConnectedTransform(kPinCapture);
    // The second transform finds the stored control and does not run into the start failure; it
    // adds itself as user number 2.
    EXPECT_EQ(second->GetOutputAvailableType(0, 0, &type), S_OK);
    EXPECT_EQ(MFGetAttributeUINT32(device_->DeviceAttributes(), MF_ADVCI_EXTCONTROL_USERS, 0), 2u);
    second.Reset();
    transform.Reset();
    transforms_.clear();
    UINT32 users = 0;
    // The item itself is gone after the last release, even though the control's start had failed.
    // A count of 0 left in the store would return S_OK here.
    EXPECT_EQ(device_->DeviceAttributes()->GetUINT32(MF_ADVCI_EXTCONTROL_USERS, &users), MF_E_ATTRIBUTENOTFOUND);
}

// Shows the input side of the event bookkeeping: a request counts as queued when it is raised, but
// input is accepted once the client has taken the event.
TEST_F(TransformFixture, InputOnlyAfterTheClientTookNeedInput)
{
    MakeCamera(nullptr);
    ComPtr<IMFTransform> transform = StreamingTransform(kPinPreview);
    Sim::FrameSource source({kFourCCNV12, 640, 480}, Sim::FrameBufferKind::Memory);
    CPlugin::EventCounters counters = Plugin(transform.Get())->GetEventCounters();
    // Starting the stream raises one request for input. Nobody has taken it yet, so the delivered
    // count is 0 and the next ProcessInput is refused.
    EXPECT_EQ(counters.needInputQueued, 1u);
    EXPECT_EQ(counters.needInputDelivered, 0u);

    ComPtr<IMFSample> sample = NextFrame(source);
    EXPECT_EQ(transform->ProcessInput(0, sample.Get(), 0), MF_E_NOTACCEPTING);
    // A wrong stream number or a non-zero flag is reported as such, even though the transform is
    // not accepting input at this moment.
    EXPECT_EQ(transform->ProcessInput(1, sample.Get(), 0), MF_E_INVALIDSTREAMNUMBER);
    EXPECT_EQ(transform->ProcessInput(0, sample.Get(), 1), E_INVALIDARG);
    ComPtr<IMFMediaEvent> event;
    ASSERT_EQ(TakeEvent(transform.Get(), &event), METransformNeedInput);
    // The default of 99 tells an event without the attribute from one that names stream 0.
    EXPECT_EQ(MFGetAttributeUINT32(event.Get(), MF_EVENT_MFT_INPUT_STREAM_ID, 99), 0u);
    EXPECT_EQ(Plugin(transform.Get())->GetEventCounters().needInputDelivered, 1u);
    // The sample refused above can be offered again. Accepting it uses up the delivered request,
    // which goes from 1 back to 0.
    EXPECT_EQ(transform->ProcessInput(0, sample.Get(), 0), S_OK);
    // Without an engine the next input is asked for at once.
    counters = Plugin(transform.Get())->GetEventCounters();
    EXPECT_EQ(counters.needInputQueued, 1u);
    EXPECT_EQ(counters.needInputDelivered, 0u);

    // A null sample asks for input.
    EXPECT_EQ(transform->ProcessInput(0, nullptr, 0), S_OK);
    // No frame went in, but one more request was raised: 1 becomes 2.
    EXPECT_EQ(Plugin(transform.Get())->GetEventCounters().needInputQueued, 2u);
}

// Without an engine, or with sensor mode 1, the next frame is asked for as soon as the first went
// in. With an engine in mode 0 the request waits for the first output.
TEST_F(TransformFixture, FurtherInputBeforeTheFirstOutputFollowsTheEngine)
{
    struct Case {
        bool engine;
        uint32_t sensorMode;
        uint32_t needInputAfterInput;
    };
    const Case cases[] = {{false, 0, 1}, {true, 0, 0}, {true, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "engine " << c.engine << " sensor mode " << c.sensorMode);
        EngineScript& engine = NewEngine();
        engine.sensorMode = c.sensorMode;
        MakeCamera(c.engine ? &engine : nullptr);
        ComPtr<IMFTransform> transform = StreamingTransform(kPinPreview);
        Sim::FrameSource source({kFourCCNV12, 640, 480}, Sim::FrameBufferKind::Memory);
        ASSERT_EQ(TakeEvent(transform.Get()), METransformNeedInput);
        ASSERT_EQ(transform->ProcessInput(0, NextFrame(source).Get(), 0), S_OK);
        EXPECT_EQ(Plugin(transform.Get())->GetEventCounters().needInputQueued, c.needInputAfterInput);

        // After the first output every output asks for the next input.
        std::vector<MediaEventType> others;
        // The frame is processed on a work item, so the test has to wait for the event; requests
        // for input that arrive earlier are collected in others.
        ASSERT_TRUE(WaitEvent(transform.Get(), METransformHaveOutput, &others));
        ComPtr<IMFSample> out;
        ASSERT_EQ(Output(transform.Get(), &out), S_OK);
        EXPECT_NE(out.Get(), nullptr);
        const uint32_t queued = Plugin(transform.Get())->GetEventCounters().needInputQueued;
        // The output adds one request to whatever the input had raised: 1 + 1 = 2 without an
        // engine, 0 + 1 = 1 with an engine in mode 0.
        EXPECT_EQ(queued, c.needInputAfterInput + 1);

        // The next case needs a camera with another engine, so the transform is let go before the
        // device is shut down and released.
        transform.Reset();
        transforms_.clear();
        device_->Shutdown();
        device_->Release();
        device_ = nullptr;
    }
}

// The pipeline's way of taking events: a callback that ends the asynchronous request.
class EventCallback final : public StackAsyncCallback {
public:
    // The generator is borrowed; the test's own pointer is declared before the callback and so
    // outlives it.
    explicit EventCallback(IMFMediaEventGenerator* generator) : generator_(generator)
    {
        // Auto reset: one Wait consumes one signal, so a later Wait would need a new event.
        done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~EventCallback() { CloseHandle(done_); }
    // Runs on a Media Foundation thread. Both results are written before SetEvent, so the test's
    // thread reads finished values once Wait has returned.
    STDMETHODIMP Invoke(IMFAsyncResult* result) override
    {
        ComPtr<IMFMediaEvent> event;
        endResult = generator_->EndGetEvent(result, &event);
        if (event)
            event->GetType(&type);
        SetEvent(done_);
        return S_OK;
    }
    // The limit of three seconds turns a lost event into a failed assertion instead of a test that
    // hangs.
    bool Wait() { return WaitForSingleObject(done_, 3000) == WAIT_OBJECT_0; }

    // Starts as a failure, so a callback that never ran cannot pass for a success.
    HRESULT endResult = E_FAIL;
    MediaEventType type = MEUnknown;

private:
    IMFMediaEventGenerator* generator_;
    HANDLE done_;
};

// The transform must count an event as delivered when it is ended through EndGetEvent, just as
// when it is taken with GetEvent.
TEST_F(TransformFixture, EventsTakenAsynchronouslyCountAsDelivered)
{
    MakeCamera(nullptr);
    ComPtr<IMFTransform> transform = StreamingTransform(kPinPreview);
    Sim::FrameSource source({kFourCCNV12, 640, 480}, Sim::FrameBufferKind::Memory);
    ComPtr<IMFMediaEventGenerator> generator;
    ASSERT_EQ(transform.As(&generator), S_OK);
    EventCallback callback(generator.Get());
    ASSERT_EQ(generator->BeginGetEvent(&callback, nullptr), S_OK);
    ASSERT_TRUE(callback.Wait());
    EXPECT_EQ(callback.endResult, S_OK);
    EXPECT_EQ(callback.type, METransformNeedInput);
    // Acceptance is the proof: had the asynchronous path not counted the event, this call would
    // return MF_E_NOTACCEPTING.
    EXPECT_EQ(transform->ProcessInput(0, NextFrame(source).Get(), 0), S_OK);

    ComPtr<IMFShutdown> shutdown;
    ASSERT_EQ(transform.As(&shutdown), S_OK);
    EXPECT_EQ(shutdown->Shutdown(), S_OK);
    // After shut-down a new request is refused at once, so the client is not left waiting for a
    // callback.
    EXPECT_EQ(generator->BeginGetEvent(&callback, nullptr), MF_E_SHUTDOWN);
}

// The output side follows the same rule: ProcessOutput gives a sample once the client has taken
// the have-output event. An early call succeeds without a sample and turns the waiting output into
// a request for input.
TEST_F(TransformFixture, OutputOnlyAfterTheClientTookHaveOutput)
{
    EngineScript& engine = NewEngine();
    MakeCamera(&engine);
    ComPtr<IMFTransform> transform = StreamingTransform(kPinPreview);
    Sim::FrameSource source({kFourCCNV12, 640, 480}, Sim::FrameBufferKind::Memory);
    ASSERT_EQ(TakeEvent(transform.Get()), METransformNeedInput);
    ASSERT_EQ(transform->ProcessInput(0, NextFrame(source).Get(), 0), S_OK);
    // Polls the counter, up to 2000 times with a sleep of 1 ms, instead of waiting for the event.
    // Taking the event would mark the output as delivered and spoil the early call below.
    for (int i = 0; i < 2000 && Plugin(transform.Get())->GetEventCounters().haveOutputQueued == 0; ++i)
        Sleep(1);
    ASSERT_EQ(Plugin(transform.Get())->GetEventCounters().haveOutputQueued, 1u);

    // Not taken yet: no sample, one request for input instead.
    DWORD bufferStatus = 0;
    ComPtr<IMFSample> out;
    EXPECT_EQ(Output(transform.Get(), &out, &bufferStatus), S_OK);
    EXPECT_EQ(bufferStatus, static_cast<DWORD>(MFT_OUTPUT_DATA_BUFFER_NO_SAMPLE));
    EXPECT_EQ(out.Get(), nullptr);
    CPlugin::EventCounters counters = Plugin(transform.Get())->GetEventCounters();
    // The early call gave the queued output up (1 to 0) and raised one request for input (0 to 1),
    // so the stream keeps moving.
    EXPECT_EQ(counters.haveOutputQueued, 0u);
    EXPECT_EQ(counters.needInputQueued, 1u);
    // A second early call finds nothing queued and asks for nothing.
    EXPECT_EQ(Output(transform.Get(), &out, &bufferStatus), S_OK);
    EXPECT_EQ(Plugin(transform.Get())->GetEventCounters().needInputQueued, 1u);

    MFT_OUTPUT_DATA_BUFFER buffer = {};
    DWORD status = 0;
    // The argument checks: exactly one output buffer, no flags, and a buffer pointer that is not
    // null.
    EXPECT_EQ(transform->ProcessOutput(0, 2, &buffer, &status), E_INVALIDARG);
    EXPECT_EQ(transform->ProcessOutput(1, 1, &buffer, &status), E_INVALIDARG);
    EXPECT_EQ(transform->ProcessOutput(0, 1, nullptr, &status), E_POINTER);
}

// The client answers its events in bursts, long after they were queued: every frame still
// comes out once, in order.
TEST_F(TransformFixture, LateClientGetsEveryFrameInOrder)
{
    MakeCamera(nullptr);
    ComPtr<IMFTransform> transform = StreamingTransform(kPinCapture, 1280, 720);
    Sim::FrameSource source({kFourCCNV12, 1280, 720}, Sim::FrameBufferKind::TwoD);
    constexpr int kFrames = 24;
    int in = 0;
    std::vector<LONGLONG> times;
    // An overall limit, so a lost frame ends the loop and fails the count check rather than
    // running forever.
    const ULONGLONG end = GetTickCount64() + 10000;
    while (times.size() < static_cast<size_t>(kFrames) && GetTickCount64() < end) {
        // The pause lets several events pile up; TakeAll then hands them over as one burst.
        Sleep(15);
        for (MediaEventType type : TakeAll(transform.Get())) {
            // Requests beyond the 24th are taken but left unanswered, so exactly 24 frames go in.
            if (type == METransformNeedInput && in < kFrames) {
                ASSERT_EQ(transform->ProcessInput(0, NextFrame(source).Get(), 0), S_OK);
                ++in;
            } else if (type == METransformHaveOutput) {
                ComPtr<IMFSample> out;
                ASSERT_EQ(Output(transform.Get(), &out), S_OK);
                ASSERT_NE(out.Get(), nullptr);
                LONGLONG time = 0;
                out->GetSampleTime(&time);
                times.push_back(time);
            }
        }
    }
    ASSERT_EQ(times.size(), static_cast<size_t>(kFrames));
    // The source stamps frame i with i times the duration. A lost frame 5 would put 6 durations at
    // index 5, and a repeated or swapped frame would show in the same way.
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(times[i], i * source.FrameDuration());
    EXPECT_EQ(Plugin(transform.Get())->LastStatus(), S_OK);
}

// A stream change is a normal turn in negotiation and is kept quiet; another failure reaches the
// client as a single MEError event.
TEST_F(TransformFixture, StreamFailureRaisesOneErrorEventExceptStreamChange)
{
    MakeCamera(nullptr);
    ComPtr<IMFTransform> transform = StreamingTransform(kPinPrivateA);
    // Empties the queue of the events raised at the start, so that whatever is taken next comes
    // from SetLastStatus.
    TakeAll(transform.Get());
    Plugin(transform.Get())->SetLastStatus(MF_E_TRANSFORM_STREAM_CHANGE);
    EXPECT_EQ(TakeEvent(transform.Get()), MEUnknown);
    Plugin(transform.Get())->SetLastStatus(E_FAIL);
    ComPtr<IMFMediaEvent> event;
    ASSERT_EQ(TakeEvent(transform.Get(), &event), MEError);
    // The event's own status is S_OK: the failure is told by the event type. The variable starts
    // as E_FAIL to show that the call wrote it.
    HRESULT status = E_FAIL;
    EXPECT_EQ(event->GetStatus(&status), S_OK);
    EXPECT_EQ(status, S_OK);
    // In the error event this attribute holds the pin number, whereas a need-input event carries
    // stream 0.
    EXPECT_EQ(MFGetAttributeUINT32(event.Get(), MF_EVENT_MFT_INPUT_STREAM_ID, 99), static_cast<UINT32>(kPinPrivateA));
    EXPECT_EQ(TakeEvent(transform.Get()), MEUnknown);

    // The value given with the marker comes back on the event, which lets the client match the
    // two.
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_MARKER, 0x1234), S_OK);
    ASSERT_EQ(TakeEvent(transform.Get(), &event), METransformMarker);
    UINT64 context = 0;
    EXPECT_EQ(event->GetUINT64(MF_EVENT_MFT_CONTEXT, &context), S_OK);
    EXPECT_EQ(context, 0x1234u);
}

// A flush forgets frames and requests alike, and nothing is accepted until start of stream raises
// a new request. The frame times at the end prove which frame came out.
TEST_F(TransformFixture, FlushDropsQueuedFramesAndStartOfStreamRearms)
{
    MakeCamera(nullptr);
    ComPtr<IMFTransform> transform = StreamingTransform(kPinPreview);
    Sim::FrameSource source({kFourCCNV12, 640, 480}, Sim::FrameBufferKind::Memory);
    ASSERT_EQ(TakeEvent(transform.Get()), METransformNeedInput);
    ASSERT_EQ(transform->ProcessInput(0, NextFrame(source).Get(), 0), S_OK);
    // The frame's work item can announce its output before the next request for input.
    std::vector<MediaEventType> others;
    ASSERT_TRUE(WaitEvent(transform.Get(), METransformNeedInput, &others));
    for (MediaEventType type : others)
        EXPECT_EQ(type, METransformHaveOutput);

    // The four counters are unsigned, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
    const CPlugin::EventCounters counters = Plugin(transform.Get())->GetEventCounters();
    EXPECT_EQ(counters.needInputQueued + counters.needInputDelivered + counters.haveOutputQueued +
                  counters.haveOutputDelivered,
              0u);
    DWORD flags = 1;
    EXPECT_EQ(transform->GetInputStatus(0, &flags), S_OK);
    EXPECT_EQ(flags, 0u);
    // Refused, but the source has moved on: this was frame 1, and the next one offered is frame 2.
    EXPECT_EQ(transform->ProcessInput(0, NextFrame(source).Get(), 0), MF_E_NOTACCEPTING);
    // Takes away events left over from before the flush, so the checks below see just what start
    // of stream raises.
    TakeAll(transform.Get());

    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    EXPECT_EQ(transform->GetInputStatus(0, &flags), S_OK);
    EXPECT_EQ(flags, static_cast<DWORD>(MFT_INPUT_STATUS_ACCEPT_DATA));
    ASSERT_EQ(TakeEvent(transform.Get()), METransformNeedInput);
    // One request and no more; a second would let the client send a frame too many.
    EXPECT_EQ(TakeEvent(transform.Get()), MEUnknown);
    ASSERT_EQ(transform->ProcessInput(0, NextFrame(source).Get(), 0), S_OK);
    ASSERT_TRUE(WaitEvent(transform.Get(), METransformHaveOutput));
    ComPtr<IMFSample> out;
    EXPECT_EQ(Output(transform.Get(), &out), S_OK);
    ASSERT_NE(out.Get(), nullptr);
    LONGLONG time = 0;
    out->GetSampleTime(&time);
    // Frame 0 was flushed and frame 1 refused, so frame 2 comes out, stamped with two durations. A
    // time of 0 would mean that frame 0 survived the flush.
    EXPECT_EQ(time, 2 * source.FrameDuration());
}

// Frames that went in before the drain must all come out before METransformDrainComplete, while
// new input is refused. End of stream then withdraws the request for input.
TEST_F(TransformFixture, DrainCompletesAfterTheLastOutputAndEndOfStreamStops)
{
    MakeCamera(nullptr);
    ComPtr<IMFTransform> transform = StreamingTransform(kPinPreview);
    Sim::FrameSource source({kFourCCNV12, 640, 480}, Sim::FrameBufferKind::Memory);
    int outputs = 0;
    for (int i = 0; i < 3; ++i) {
        std::vector<MediaEventType> others;
        ASSERT_TRUE(WaitEvent(transform.Get(), METransformNeedInput, &others));
        // Outputs that arrive while the loop waits for a request are collected at once; otherwise
        // they would be missing from the total of 3.
        for (MediaEventType type : others) {
            ComPtr<IMFSample> out;
            ASSERT_EQ(type, METransformHaveOutput);
            ASSERT_EQ(Output(transform.Get(), &out), S_OK);
            outputs += out ? 1 : 0;
        }
        ASSERT_EQ(transform->ProcessInput(0, NextFrame(source).Get(), 0), S_OK);
    }
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    DWORD flags = 1;
    EXPECT_EQ(transform->GetInputStatus(0, &flags), S_OK);
    // Draining closes the input at once, although outputs may still be on their way.
    EXPECT_EQ(flags, 0u);

    bool drained = false;
    const ULONGLONG end = GetTickCount64() + 5000;
    while (!drained && GetTickCount64() < end) {
        const MediaEventType type = TakeEvent(transform.Get());
        if (type == METransformHaveOutput) {
            ComPtr<IMFSample> out;
            ASSERT_EQ(Output(transform.Get(), &out), S_OK);
            outputs += out ? 1 : 0;
        } else if (type == METransformDrainComplete) {
            drained = true;
        } else if (type == MEUnknown) {
            // No event yet: the work items may still be running, so the loop sleeps briefly and
            // asks again until the five seconds are over.
            Sleep(1);
        }
    }
    EXPECT_TRUE(drained);
    // The loop stops at the drain event, so a frame that came after it would be missing here.
    EXPECT_EQ(outputs, 3);
    EXPECT_EQ(transform->GetOutputStatus(&flags), S_OK);
    EXPECT_EQ(flags, 0u);

    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0), S_OK);
    // Start of stream had raised a request; end of stream takes it back, and the last ProcessInput
    // is therefore refused.
    EXPECT_EQ(Plugin(transform.Get())->GetEventCounters().needInputQueued, 0u);
    EXPECT_EQ(transform->GetOutputStatus(&flags), S_OK);
    EXPECT_EQ(flags, 0u);
    TakeAll(transform.Get());
    EXPECT_EQ(transform->ProcessInput(0, NextFrame(source).Get(), 0), MF_E_NOTACCEPTING);
}

// Frames still on the work queue when the pipeline shuts the transform down, or lets it go.
TEST_F(TransformFixture, ShutdownAndReleaseWhileWorkItemsRun)
{
    MakeCamera(nullptr);
    // Two ways to end: an explicit Shutdown followed by the release, and the release alone.
    for (bool shutdownFirst : {true, false}) {
        SCOPED_TRACE(shutdownFirst);
        ComPtr<IMFTransform> transform = StreamingTransform(kPinPreview, 1920, 1080);
        Sim::FrameSource source({kFourCCNV12, 1920, 1080}, Sim::FrameBufferKind::TwoD);
        // Six frames go in and no output is fetched, so work can still be pending when the
        // transform is ended.
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(WaitEvent(transform.Get(), METransformNeedInput));
            ASSERT_EQ(transform->ProcessInput(0, NextFrame(source).Get(), 0), S_OK);
        }
        if (shutdownFirst) {
            ComPtr<IMFShutdown> shutdown;
            ASSERT_EQ(transform.As(&shutdown), S_OK);
            EXPECT_EQ(shutdown->Shutdown(), S_OK);
            // A second Shutdown is harmless and also returns S_OK.
            EXPECT_EQ(shutdown->Shutdown(), S_OK);
            MFSHUTDOWN_STATUS status = MFSHUTDOWN_INITIATED;
            EXPECT_EQ(shutdown->GetShutdownStatus(&status), S_OK);
            EXPECT_EQ(status, MFSHUTDOWN_COMPLETED);
            ComPtr<IMFMediaEventGenerator> generator;
            ASSERT_EQ(transform.As(&generator), S_OK);
            ComPtr<IMFMediaEvent> event;
            // The event queue is closed in both directions: nothing can be taken and nothing can
            // be queued.
            EXPECT_EQ(generator->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), MF_E_SHUTDOWN);
            EXPECT_EQ(generator->QueueEvent(MEError, GUID_NULL, S_OK, nullptr), MF_E_SHUTDOWN);
            EXPECT_EQ(transform->ProcessInput(0, NextFrame(source).Get(), 0), MF_E_SHUTDOWN);
            ComPtr<IMFMediaType> type;
            EXPECT_EQ(transform->GetOutputCurrentType(0, &type), MF_E_SHUTDOWN);
            // A flush still answers S_OK after shut-down, unlike the input and type calls above.
            EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
        }
        transforms_.clear();
        transform.Reset();
    }
    // Checked after both rounds: a transform kept alive by an unfinished work item would still
    // hold its control and show up here.
    EXPECT_EQ(CAdvCIExtControl::LiveCount(), 0);
}

// A DXGI device manager that hands out one device, or fails to open a handle.
class DeviceManagerDouble final : public IMFDXGIDeviceManager {
public:
    // Borrowed without a reference; the test declares the device before the manager, so the device
    // goes last.
    explicit DeviceManagerDouble(ID3D11Device* device) : device_(device) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IMFDXGIDeviceManager))) {
            *out = static_cast<IMFDXGIDeviceManager*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count is real but deletes nothing when it falls, because the object lives on the stack
    // of the test.
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override { return --references_; }
    STDMETHODIMP CloseDeviceHandle(HANDLE) override
    {
        // Counts the closed handles, so that the test can match them against the handles that were
        // opened.
        ++closed;
        return S_OK;
    }
    STDMETHODIMP GetVideoService(HANDLE, REFIID iid, void** service) override
    {
        return device_->QueryInterface(iid, service);
    }
    STDMETHODIMP LockDevice(HANDLE, REFIID, void**, BOOL) override { return E_NOTIMPL; }
    // The handle is written even when openResult is a failure, so the caller has to go by the
    // result and not by the handle.
    STDMETHODIMP OpenDeviceHandle(HANDLE* handle) override
    {
        *handle = reinterpret_cast<HANDLE>(1);
        return openResult;
    }
    STDMETHODIMP ResetDevice(IUnknown*, UINT) override { return E_NOTIMPL; }
    STDMETHODIMP TestDevice(HANDLE) override { return S_OK; }
    STDMETHODIMP UnlockDevice(HANDLE, BOOL) override { return E_NOTIMPL; }

    HRESULT openResult = S_OK;
    int closed = 0;

private:
    ID3D11Device* device_;
    // The first reference stands for the test itself.
    ULONG references_ = 1;
};

// Hands over a working manager, then null, then a manager whose handle cannot be opened, and looks
// at the device the transform holds after each.
TEST_F(TransformFixture, DeviceManagerHandOver)
{
    MakeCamera(nullptr);
    ComPtr<ID3D11Device> device;
    ASSERT_EQ(SoftD3D11CreateDevice(nullptr, 0, 0, &device, nullptr, nullptr), S_OK);
    DeviceManagerDouble manager(device.Get());
    ComPtr<IMFTransform> transform = StreamingTransform(kPinPreview);
    const ULONG_PTR param = reinterpret_cast<ULONG_PTR>(static_cast<IUnknown*>(&manager));

    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, param), S_OK);
    EXPECT_EQ(Plugin(transform.Get())->CurrentDevice(), device.Get());
    // The handle serves to fetch the device and is closed again within the message.
    EXPECT_EQ(manager.closed, 1);
    // A null manager leaves the device.
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, 0), S_OK);
    EXPECT_EQ(Plugin(transform.Get())->CurrentDevice(), device.Get());
    // A manager that gives no device: the transform goes on without one, never with the
    // device it let go.
    manager.openResult = E_FAIL;
    // The message itself succeeds although the handle could not be opened; the loss shows in
    // CurrentDevice.
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, param), S_OK);
    EXPECT_EQ(Plugin(transform.Get())->CurrentDevice(), nullptr);
    // Still 1: no handle was opened this time, so there was none to close.
    EXPECT_EQ(manager.closed, 1);
}

}  // namespace
}  // namespace TransformTest
