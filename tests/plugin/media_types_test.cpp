// Format codes, strides, the private-format conversion and the per-pin type lists, over the
// platform's media types, with a scripted driver behind the lists.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <string>
#include <vector>

#include "base/camera_defs.h"
#include "plugin/media_types.h"

using Microsoft::WRL::ComPtr;

namespace {

// Builds media types in memory, runs them through the format helpers and the per-pin lists, and
// compares the results as short strings or single attribute values. In the list tests a fake host
// supplies the driver's types, the optional custom map and the device context, and records what
// the lists pass back to it. Host fields have to be set before the first enumeration, because that
// call reads the driver and builds the lists. The check and matching functions work on lists
// already built, so those tests drain the outputs first. The platform must be started around all
// of this, which the shared fixture does once per suite.
constexpr GUID Sub(const char (&f)[5]) { return QvFourCCSubtype(QvFourCC(f[0], f[1], f[2], f[3])); }

// Sets just the two GUIDs. Tests call it directly when they need a type without frame size or
// rate; Video and Jpeg add those.
ComPtr<IMFMediaType> MakeType(const GUID& major, const GUID& subtype)
{
    ComPtr<IMFMediaType> type;
    EXPECT_EQ(MFCreateMediaType(&type), S_OK);
    type->SetGUID(MF_MT_MAJOR_TYPE, major);
    type->SetGUID(MF_MT_SUBTYPE, subtype);
    return type;
}

// The rate is stored as fps/1. It takes part in input and output matching and in the bit rate of
// custom outputs, so a test that wants a mismatch passes another fps.
ComPtr<IMFMediaType> Video(const char (&fourcc)[5], UINT32 width, UINT32 height, UINT32 fps = 30)
{
    ComPtr<IMFMediaType> type = MakeType(MFMediaType_Video, Sub(fourcc));
    type->SetUINT64(MF_MT_FRAME_SIZE, PackSize(width, height));
    type->SetUINT64(MF_MT_FRAME_RATE, PackRatio(static_cast<INT32>(fps), 1));
    return type;
}

// Has the image major type and no frame rate, so it can be matched by size but not by rate.
ComPtr<IMFMediaType> Jpeg(UINT32 width, UINT32 height)
{
    ComPtr<IMFMediaType> type = MakeType(MFMediaType_Image, MFImageFormat_JPEG);
    type->SetUINT64(MF_MT_FRAME_SIZE, PackSize(width, height));
    return type;
}

// "NV12 1920x1080", then " r<range>" and " ir" where the output rules wrote them.
std::string Describe(IMFMediaType* type)
{
    GUID subtype = GUID_NULL;
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    // A FourCC subtype keeps its four characters in Data1, first character in the lowest byte, so
    // reading the bytes in memory order gives the text. This holds only for subtypes built from a
    // FourCC.
    std::string text(reinterpret_cast<const char*>(&subtype.Data1), 4);
    // Stays 0 when the attribute is missing, which prints as "0x0" instead of failing.
    UINT64 size = 0;
    type->GetUINT64(MF_MT_FRAME_SIZE, &size);
    text += " " + std::to_string(HI32(size)) + "x" + std::to_string(LO32(size));
    UINT32 value = 0;
    // A missing attribute adds nothing, so the text also shows whether the rules wrote the range
    // at all. The number is the raw enum value: r1 is MFNominalRange_0_255 and r2 is
    // MFNominalRange_16_235.
    if (SUCCEEDED(type->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &value)))
        text += " r" + std::to_string(value);
    // A source type other than infrared is printed with its number, so an unexpected value shows
    // up in the comparison instead of passing as no mark.
    if (SUCCEEDED(type->GetUINT32(MF_DEVICESTREAM_ATTRIBUTE_FRAMESOURCE_TYPES, &value)))
        text += value == MFFrameSourceTypes_Infrared ? " ir" : " src" + std::to_string(value);
    return text;
}

// Keeps the list order, so comparing the result checks count, order and content together.
std::vector<std::string> Describe(const StreamTypeLists::TypeList& list)
{
    std::vector<std::string> out;
    for (const auto& type : list)
        out.push_back(Describe(type.Get()));
    return out;
}

// A missing attribute fails the test here instead of passing for a stored 0.
UINT32 U32(IMFMediaType* type, const GUID& key)
{
    UINT32 value = 0;
    EXPECT_EQ(type->GetUINT32(key, &value), S_OK);
    return value;
}

// Used under two alias names below. The test framework treats each name as its own suite, so
// startup and shutdown run once for each, in matching pairs.
class MediaFoundation : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK); }
    static void TearDownTestSuite() { MFShutdown(); }
};

// The driver's side: the device transform's types of one stream and the shared control's
// custom map with its two-call size protocol.
class FakeHost final : public StreamTypeHost {
public:
    // Follows the platform's enumeration pattern: types by index, then MF_E_NO_MORE_TYPES. The
    // caller receives its own reference, hence the AddRef; without it the caller's release would
    // take away the one held in the device vector.
    HRESULT GetDeviceOutputType(DWORD index, IMFMediaType** type) override
    {
        // Tested before the range check, so the error also replaces a type that exists at that
        // index.
        if (index == failAt)
            return E_UNEXPECTED;
        if (index >= device.size())
            return MF_E_NO_MORE_TYPES;
        *type = device[index].Get();
        (*type)->AddRef();
        return S_OK;
    }
    // The first call passes a null buffer and gets the byte size with ERROR_MORE_DATA; the second
    // passes a buffer and its size and gets the entries. Both sizes can be scripted to be untrue,
    // so tests can see how the reader copes with a driver whose numbers do not agree.
    HRESULT GetCustomMediaTypeMap(CustomMediaTypeMapEntry* entries, ULONG* byteSize) override
    {
        if (!hasMap)
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        // An entry takes 24 bytes, so three entries need 72.
        const ULONG needed = static_cast<ULONG>(map.size() * sizeof(CustomMediaTypeMapEntry));
        // Size queries are not logged; givenSizes holds only calls that bring a buffer.
        if (entries == nullptr) {
            *byteSize = reportedSize ? reportedSize : needed;
            return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
        }
        givenSizes.push_back(*byteSize);
        // Leaves the byte count as the caller set it, so a reader that ignored the result would
        // take the whole buffer as filled.
        if (FAILED(fillResult))
            return fillResult;
        // The copy never exceeds the caller's buffer, whatever size is claimed afterwards.
        ULONG n = *byteSize < needed ? *byteSize : needed;
        // Rounds down to whole entries, so 60 bytes would copy 48.
        memcpy(entries, map.data(), n / sizeof(CustomMediaTypeMapEntry) * sizeof(CustomMediaTypeMapEntry));
        *byteSize = claimedFill != ~0u ? claimedFill : n;
        return S_OK;
    }
    // Appends rather than overwrites, so a test can check the number of calls as well as the
    // value.
    void SetCustomTypeFlag(bool mapRead) override { flags.push_back(mapRead); }
    // Returned by value from the current field; a change made after the lists are built does not
    // reach them through this copy.
    StreamTypeContext GetTypeContext() override { return context; }

    // The position in this vector is the index the lists ask for.
    std::vector<ComPtr<IMFMediaType>> device;
    // The default is an index no enumeration here reaches, so nothing fails unless a test sets it.
    DWORD failAt = ~0u;
    bool hasMap = false;
    std::vector<CustomMediaTypeMapEntry> map;
    ULONG reportedSize = 0;  // 0: the true size
    // The default reports the true number of bytes; any other value is returned as it is, even
    // when larger than the buffer.
    ULONG claimedFill = ~0u;
    HRESULT fillResult = S_OK;
    // Buffer sizes of the second calls. An empty vector proves that no fill was attempted.
    std::vector<ULONG> givenSizes;
    std::vector<bool> flags;
    StreamTypeContext context;
};

// What the driver offers on every pin in these tests, in its order.
void OfferDeviceTypes(FakeHost& host)
{
    // The mix exercises each filter: one private type, two NV12 sizes of which one is 3840x2160,
    // one YUY2, and a UYVY that most pins drop. Expected lists below keep this order, and some
    // tests index into it.
    host.device = {Video("QVNV", 1920, 1080), Video("NV12", 1920, 1080), Video("YUY2", 1280, 720),
                   Video("NV12", 3840, 2160), Video("UYVY", 640, 480)};
}

// Enumerates by index until the end marker. The first request also builds the input and output
// lists, so tests call this just for that effect before using the check and matching functions.
StreamTypeLists::TypeList AllOutputs(StreamTypeLists& lists)
{
    StreamTypeLists::TypeList out;
    for (DWORD i = 0;; ++i) {
        ComPtr<IMFMediaType> type;
        HRESULT hr = lists.GetOutputAvailableType(i, &type);
        if (hr == MF_E_NO_MORE_TYPES)
            break;
        // An error other than the end marker is reported once and then ends the loop; without the
        // break a lasting error would repeat forever.
        EXPECT_EQ(hr, S_OK);
        if (FAILED(hr))
            break;
        out.push_back(type);
    }
    return out;
}

// Stops quietly at any result but S_OK, unlike AllOutputs. A test that cares how the list ends
// asks for the next index itself.
StreamTypeLists::TypeList AllInputs(StreamTypeLists& lists)
{
    StreamTypeLists::TypeList out;
    for (DWORD i = 0;; ++i) {
        ComPtr<IMFMediaType> type;
        if (lists.GetInputAvailableType(i, &type) != S_OK)
            break;
        out.push_back(type);
    }
    return out;
}

using MediaTypes = MediaFoundation;

// Each type is read with the private-as-NV12 switch off and on. Only the QVNV video row gives two
// different answers. The last five rows show that the major type and the subtype must fit
// together: NV12 counts only as video, JPEG only as image.
TEST_F(MediaTypes, FormatCodes)
{
    const struct {
        const char* what;
        ComPtr<IMFMediaType> type;
        StreamFormat asIs;
        StreamFormat privateAsNv12;
    } cases[] = {
        {"YV12", Video("YV12", 64, 64), StreamFormat_YV12, StreamFormat_YV12},
        {"NV12", Video("NV12", 64, 64), StreamFormat_NV12, StreamFormat_NV12},
        {"YUY2", Video("YUY2", 64, 64), StreamFormat_YUY2, StreamFormat_YUY2},
        {"UYVY", Video("UYVY", 64, 64), StreamFormat_UYVY, StreamFormat_UYVY},
        {"BG10", Video("BG10", 64, 64), StreamFormat_BG10, StreamFormat_BG10},
        {"RG10", Video("RG10", 64, 64), StreamFormat_RG10, StreamFormat_RG10},
        {"GR10", Video("GR10", 64, 64), StreamFormat_GR10, StreamFormat_GR10},
        {"GB10", Video("GB10", 64, 64), StreamFormat_GB10, StreamFormat_GB10},
        {"BG08", Video("BG08", 64, 64), StreamFormat_BG08, StreamFormat_BG08},
        {"RG08", Video("RG08", 64, 64), StreamFormat_RG08, StreamFormat_RG08},
        {"GR08", Video("GR08", 64, 64), StreamFormat_GR08, StreamFormat_GR08},
        {"GB08", Video("GB08", 64, 64), StreamFormat_GB08, StreamFormat_GB08},
        {"QVNV", Video("QVNV", 64, 64), StreamFormat_QVNV, StreamFormat_NV12},
        {"JPEG image", Jpeg(64, 64), StreamFormat_JPEG, StreamFormat_JPEG},
        {"RGB32 video", MakeType(MFMediaType_Video, MFVideoFormat_RGB32), StreamFormat_Unknown, StreamFormat_Unknown},
        {"NV12 image", MakeType(MFMediaType_Image, MFVideoFormat_NV12), StreamFormat_Unknown, StreamFormat_Unknown},
        {"JPEG video", MakeType(MFMediaType_Video, MFImageFormat_JPEG), StreamFormat_Unknown, StreamFormat_Unknown},
        {"audio", MakeType(MFMediaType_Audio, MFAudioFormat_PCM), StreamFormat_Unknown, StreamFormat_Unknown},
        {"audio QVNV", MakeType(MFMediaType_Audio, MFVideoFormat_QVNV), StreamFormat_Unknown, StreamFormat_Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetStreamFormatFromMediaType(c.type.Get(), false), c.asIs) << c.what;
        EXPECT_EQ(GetStreamFormatFromMediaType(c.type.Get(), true), c.privateAsNv12) << c.what;
    }

    // Types lacking one of the two GUIDs, and a null pointer, give Unknown and not a crash or a
    // leftover value.
    ComPtr<IMFMediaType> noSubtype;
    ASSERT_EQ(MFCreateMediaType(&noSubtype), S_OK);
    noSubtype->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    ComPtr<IMFMediaType> noMajor;
    ASSERT_EQ(MFCreateMediaType(&noMajor), S_OK);
    noMajor->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    for (IMFMediaType* unreadable : {noSubtype.Get(), noMajor.Get(), static_cast<IMFMediaType*>(nullptr)})
        EXPECT_EQ(GetStreamFormatFromMediaType(unreadable, true), StreamFormat_Unknown);
}

// The private format does not count as NV12 here. The large-frame test is exact: 2160x3840 and
// 4096x2160 both fail it, and so does a type without a frame size.
TEST_F(MediaTypes, Predicates)
{
    EXPECT_TRUE(IsNv12OrYuy2(Video("NV12", 8, 8).Get()));
    EXPECT_TRUE(IsNv12OrYuy2(Video("YUY2", 8, 8).Get()));
    EXPECT_FALSE(IsNv12OrYuy2(Video("QVNV", 8, 8).Get()));
    EXPECT_FALSE(IsNv12OrYuy2(Jpeg(8, 8).Get()));
    EXPECT_TRUE(IsUhdFrame(Video("NV12", 3840, 2160).Get()));
    EXPECT_FALSE(IsUhdFrame(Video("NV12", 2160, 3840).Get()));
    EXPECT_FALSE(IsUhdFrame(Video("NV12", 4096, 2160).Get()));
    EXPECT_FALSE(IsUhdFrame(MakeType(MFMediaType_Video, MFVideoFormat_NV12).Get()));
}

// Packed YUY2 takes two bytes per pixel, so 640 gives 1280; NV12 takes one byte per pixel in its
// first plane, so the stride equals the width. 4208 is not a multiple of 32, which shows that the
// result is not rounded up to such an alignment.
TEST_F(MediaTypes, DefaultStrideIsComputedOnceAndKept)
{
    const struct {
        ComPtr<IMFMediaType> type;
        UINT32 stride;
    } cases[] = {
        {Video("NV12", 1920, 1080), 1920},
        {Video("YUY2", 640, 480), 1280},
        {Video("NV12", 4208, 3120), 4208},
    };
    for (const auto& c : cases) {
        UINT32 stride = 0;
        ASSERT_EQ(GetDefaultStride(c.type.Get(), &stride), S_OK) << Describe(c.type.Get());
        EXPECT_EQ(stride, c.stride);
        // The computed value must also have been stored in the type, where later readers find it.
        EXPECT_EQ(U32(c.type.Get(), MF_MT_DEFAULT_STRIDE), c.stride);
    }

    // A stride the driver gave wins over the computed one.
    ComPtr<IMFMediaType> padded = Video("NV12", 1920, 1080);
    // The width alone would give 1920, so reading back 2048 proves which source was used.
    padded->SetUINT32(MF_MT_DEFAULT_STRIDE, 2048);
    UINT32 stride = 0;
    EXPECT_EQ(GetDefaultStride(padded.Get(), &stride), S_OK);
    EXPECT_EQ(stride, 2048u);

    // Without a frame size or a subtype nothing is written.
    ComPtr<IMFMediaType> noSize = MakeType(MFMediaType_Video, MFVideoFormat_NV12);
    ComPtr<IMFMediaType> noSubtype;
    ASSERT_EQ(MFCreateMediaType(&noSubtype), S_OK);
    noSubtype->SetUINT64(MF_MT_FRAME_SIZE, PackSize(64, 64));
    for (IMFMediaType* type : {noSize.Get(), noSubtype.Get()}) {
        // A marker no calculation here would yield; it shows that a failed call leaves the
        // caller's variable alone.
        stride = 77;
        EXPECT_EQ(GetDefaultStride(type, &stride), MF_E_ATTRIBUTENOTFOUND);
        EXPECT_EQ(stride, 77u);
        EXPECT_NE(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride), S_OK);
    }
    // Either pointer being null is refused, even when the other is valid.
    EXPECT_EQ(GetDefaultStride(nullptr, &stride), E_POINTER);
    EXPECT_EQ(GetDefaultStride(padded.Get(), nullptr), E_POINTER);
}

// Fills the private type with attributes that have no bearing on the format, to prove that the
// conversion copies whatever is there and not a fixed set.
TEST_F(MediaTypes, PrivateFormatConvertsToNv12WithEveryAttribute)
{
    ComPtr<IMFMediaType> privateType = Video("QVNV", 640, 480);
    privateType->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    // Equals 640 x 480 x 3 / 2, the NV12 frame size in bytes.
    privateType->SetUINT32(MF_MT_SAMPLE_SIZE, 460800);
    const BYTE userData[3] = {1, 2, 3};
    privateType->SetBlob(MF_MT_USER_DATA, userData, sizeof(userData));

    ComPtr<IMFMediaType> standard;
    ASSERT_EQ(ConvertCustomMediaTypeToStandardMediaType(privateType.Get(), &standard), S_OK);
    ASSERT_TRUE(standard);
    EXPECT_EQ(GetStreamFormatFromMediaType(standard.Get(), false), StreamFormat_NV12);
    EXPECT_EQ(Describe(standard.Get()), "NV12 640x480");
    EXPECT_EQ(MFGetAttributeUINT64(standard.Get(), MF_MT_FRAME_RATE, 0), PackRatio(30, 1));
    EXPECT_EQ(U32(standard.Get(), MF_MT_INTERLACE_MODE), static_cast<UINT32>(MFVideoInterlace_Progressive));
    EXPECT_EQ(U32(standard.Get(), MF_MT_SAMPLE_SIZE), 460800u);
    // The source had no stride, so this one was worked out during conversion: one byte per pixel
    // of width 640.
    EXPECT_EQ(U32(standard.Get(), MF_MT_DEFAULT_STRIDE), 640u);
    UINT32 blobSize = 0;
    EXPECT_EQ(standard->GetBlobSize(MF_MT_USER_DATA, &blobSize), S_OK);
    EXPECT_EQ(blobSize, 3u);
    // Comparing the counts catches attributes lost or added that the single checks above do not
    // name.
    UINT32 count = 0, privateCount = 0;
    standard->GetCount(&count);
    privateType->GetCount(&privateCount);
    EXPECT_EQ(count, privateCount + 1);  // plus the stride
    // The driver's type is left as it was.
    EXPECT_EQ(GetStreamFormatFromMediaType(privateType.Get(), false), StreamFormat_QVNV);

    // A stride carried by the private type is kept.
    ComPtr<IMFMediaType> padded = Video("QVNV", 1920, 1080);
    // Differs from the 1920 that the width would give, so a recomputed stride would be noticed.
    padded->SetUINT32(MF_MT_DEFAULT_STRIDE, 1984);
    // Passing the address of a filled ComPtr releases the old pointer first, so the earlier result
    // does not leak.
    ASSERT_EQ(ConvertCustomMediaTypeToStandardMediaType(padded.Get(), &standard), S_OK);
    EXPECT_EQ(U32(standard.Get(), MF_MT_DEFAULT_STRIDE), 1984u);
}

TEST_F(MediaTypes, OnlyThePrivateVideoFormatConverts)
{
    // Never dereferenced. It only makes visible that a failing call sets the output pointer to
    // null instead of leaving it as it was.
    IMFMediaType* const sentinel = reinterpret_cast<IMFMediaType*>(0x1);
    // Two kinds of failure are told apart: E_FAIL for a readable type that is not private video,
    // and MF_E_ATTRIBUTENOTFOUND when an attribute the conversion needs is missing.
    const struct {
        const char* what;
        ComPtr<IMFMediaType> type;
        HRESULT hr;
    } cases[] = {
        {"NV12", Video("NV12", 640, 480), E_FAIL},
        {"YUY2", Video("YUY2", 640, 480), E_FAIL},
        {"audio QVNV", MakeType(MFMediaType_Audio, MFVideoFormat_QVNV), E_FAIL},
        {"no major type", [] {
             // Built in place because MakeType always sets a major type.
             ComPtr<IMFMediaType> t;
             MFCreateMediaType(&t);
             t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_QVNV);
             return t;
         }(), MF_E_ATTRIBUTENOTFOUND},
        // The stride cannot be worked out without a frame size: no half-made type.
        {"QVNV without size", MakeType(MFMediaType_Video, MFVideoFormat_QVNV), MF_E_ATTRIBUTENOTFOUND},
    };
    for (const auto& c : cases) {
        IMFMediaType* out = sentinel;
        EXPECT_EQ(ConvertCustomMediaTypeToStandardMediaType(c.type.Get(), &out), c.hr) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    EXPECT_EQ(ConvertCustomMediaTypeToStandardMediaType(Video("QVNV", 8, 8).Get(), nullptr), E_POINTER);
}

using TypeLists = MediaFoundation;

// Without the private-format flag, pins 0, 1, 2 and 4 take only the QVNV type as input; with it
// they take the driver's standard types, and pin 2 takes only NV12. The outputs do not depend on
// the flag. Pins 3 and 5 pass on everything the driver offers, with the full range added to the
// outputs.
TEST_F(TypeLists, EveryPinKind)
{
    const std::vector<std::string> all = {"QVNV 1920x1080", "NV12 1920x1080", "YUY2 1280x720", "NV12 3840x2160",
                                          "UYVY 640x480"};
    // The same five types as above once the output rules have written the range; the inputs stay
    // unmarked.
    const std::vector<std::string> allRange1 = {"QVNV 1920x1080 r1", "NV12 1920x1080 r1", "YUY2 1280x720 r1",
                                                "NV12 3840x2160 r1", "UYVY 640x480 r1"};
    const struct {
        int pin;
        bool privateFormat;
        std::vector<std::string> input;
        std::vector<std::string> output;
    } cases[] = {
        {0, false, {"QVNV 1920x1080"}, {"NV12 1920x1080 r2", "YUY2 1280x720 r2", "NV12 3840x2160 r2"}},
        {0, true, {"NV12 1920x1080", "YUY2 1280x720", "NV12 3840x2160"},
         {"NV12 1920x1080 r2", "YUY2 1280x720 r2", "NV12 3840x2160 r2"}},
        // The capture pin never offers 3840 x 2160 unless large frames are allowed.
        {1, false, {"QVNV 1920x1080"}, {"NV12 1920x1080 r2", "YUY2 1280x720 r2"}},
        {1, true, {"NV12 1920x1080", "YUY2 1280x720", "NV12 3840x2160"}, {"NV12 1920x1080 r2", "YUY2 1280x720 r2"}},
        {2, false, {"QVNV 1920x1080"}, {"NV12 1920x1080 r1", "NV12 3840x2160 r1"}},
        {2, true, {"NV12 1920x1080", "NV12 3840x2160"}, {"NV12 1920x1080 r1", "NV12 3840x2160 r1"}},
        {3, false, all, allRange1},
        {3, true, all, allRange1},
        {4, false, {"QVNV 1920x1080"}, {"NV12 1920x1080 r2 ir", "YUY2 1280x720 r2 ir", "NV12 3840x2160 r2 ir"}},
        {4, true, {"NV12 1920x1080", "YUY2 1280x720", "NV12 3840x2160"},
         {"NV12 1920x1080 r2 ir", "YUY2 1280x720 r2 ir", "NV12 3840x2160 r2 ir"}},
        {5, false, all, allRange1},
    };
    for (const auto& c : cases) {
        // Names the row in failure messages, since the checks below do not say which pin they
        // belong to.
        SCOPED_TRACE("pin " + std::to_string(c.pin) + (c.privateFormat ? " private flag" : ""));
        FakeHost host;
        OfferDeviceTypes(host);
        StreamTypeLists lists(host, c.pin, c.privateFormat);
        EXPECT_EQ(Describe(AllInputs(lists)), c.input);
        EXPECT_EQ(Describe(AllOutputs(lists)), c.output);
        // No map: the engine learns so on the pins that carry the flag.
        EXPECT_EQ(host.flags, c.pin <= 2 ? std::vector<bool>{false} : std::vector<bool>{});
        // The rules wrote into copies; the driver's own types are as it made them.
        for (const auto& type : host.device)
            EXPECT_EQ(Describe(type.Get()).find(" r"), std::string::npos);
    }
}

// Rows change one condition at a time against the pin table above. The DVK1 setting moves preview
// and pin 4 from r2 to r1 while capture stays at r2. Allowing large frames brings 3840x2160 back
// on the capture pin. An infrared device marks the outputs of pins 0 and 3, which are unmarked
// otherwise.
TEST_F(TypeLists, OutputRulesFollowPlatformDeviceKindAndLargeFrames)
{
    const struct {
        const char* what;
        int pin;
        StreamTypeContext context;
        std::vector<std::string> output;
    } cases[] = {
        {"DVK1 preview", 0, {false, false, true, DeviceKind::Main}, {"NV12 1920x1080 r1", "YUY2 1280x720 r1", "NV12 3840x2160 r1"}},
        {"DVK1 capture", 1, {false, false, true, DeviceKind::Main}, {"NV12 1920x1080 r2", "YUY2 1280x720 r2"}},
        {"DVK1 image", 2, {false, false, true, DeviceKind::Main}, {"NV12 1920x1080 r1", "NV12 3840x2160 r1"}},
        {"DVK1 pin 4", 4, {false, false, true, DeviceKind::Main},
         {"NV12 1920x1080 r1 ir", "YUY2 1280x720 r1 ir", "NV12 3840x2160 r1 ir"}},
        {"large frames", 1, {true, false, false, DeviceKind::Main}, {"NV12 1920x1080 r2", "YUY2 1280x720 r2", "NV12 3840x2160 r2"}},
        {"infrared device", 0, {false, false, false, DeviceKind::Infrared},
         {"NV12 1920x1080 r2 ir", "YUY2 1280x720 r2 ir", "NV12 3840x2160 r2 ir"}},
        {"infrared device pin 3", 3, {false, false, false, DeviceKind::Infrared},
         {"QVNV 1920x1080 r1 ir", "NV12 1920x1080 r1 ir", "YUY2 1280x720 r1 ir", "NV12 3840x2160 r1 ir",
          "UYVY 640x480 r1 ir"}},
    };
    for (const auto& c : cases) {
        FakeHost host;
        OfferDeviceTypes(host);
        host.context = c.context;
        StreamTypeLists lists(host, c.pin, true);
        StreamTypeLists::TypeList output = AllOutputs(lists);
        EXPECT_EQ(Describe(output), c.output) << c.what;
        // The infrared mark is an extra attribute; the outputs must still be ordinary video types.
        if (c.context.deviceKind == DeviceKind::Infrared) {
            GUID major = GUID_NULL;
            output[0]->GetGUID(MF_MT_MAJOR_TYPE, &major);
            EXPECT_TRUE(major == MFMediaType_Video) << c.what;
        }
    }
}

// Turning a frame exchanges width and height, and the stride has to follow the new width: a YUY2
// frame of 1280x720 becomes 720x1280 with 720 x 2 = 1440 bytes per row. A stride kept from the
// unturned frame would be wrong.
TEST_F(TypeLists, RotationOffersTheTurnedFrames)
{
    for (int pin : {0, 3}) {
        FakeHost host;
        OfferDeviceTypes(host);
        host.context.rotate = true;
        StreamTypeLists lists(host, pin, true);
        StreamTypeLists::TypeList output = AllOutputs(lists);
        if (pin == 3) {
            // The private pin is never rotated.
            EXPECT_EQ(Describe(output)[1], "NV12 1920x1080 r1");
            continue;
        }
        // Stops the test on a mismatch, because the lines below index three elements.
        ASSERT_EQ(Describe(output),
                  (std::vector<std::string>{"NV12 1080x1920 r2", "YUY2 720x1280 r2", "NV12 2160x3840 r2"}));
        EXPECT_EQ(U32(output[0].Get(), MF_MT_DEFAULT_STRIDE), 1080u);
        EXPECT_EQ(U32(output[1].Get(), MF_MT_DEFAULT_STRIDE), 1440u);
        EXPECT_EQ(U32(output[2].Get(), MF_MT_DEFAULT_STRIDE), 2160u);
        // Only the geometry changes; the rate is carried over.
        EXPECT_EQ(MFGetAttributeUINT64(output[0].Get(), MF_MT_FRAME_RATE, 0), PackRatio(30, 1));
        // The turned size was written into a copy, not into the driver's type.
        EXPECT_EQ(Describe(host.device[1].Get()), "NV12 1920x1080");
    }
}

// Input size and format come first, then output size and format, in the order of the struct's
// fields.
CustomMediaTypeMapEntry Entry(UINT32 inW, UINT32 inH, uint32_t inFourCC, UINT32 outW, UINT32 outH, uint32_t outFourCC)
{
    return CustomMediaTypeMapEntry{inW, inH, inFourCC, outW, outH, outFourCC};
}

// An entry yields an output only if the driver offers a type with its input size and format and
// the pin accepts its output format. The output format may differ from the input's, as in the last
// entry, which turns NV12 into YUY2. Of six entries, three survive.
TEST_F(TypeLists, CustomMapBuildsTheOutputTypes)
{
    FakeHost host;
    OfferDeviceTypes(host);
    host.hasMap = true;
    host.map = {
        Entry(1920, 1080, kFourCCNV12, 1280, 720, kFourCCNV12),
        Entry(1280, 720, kFourCCYUY2, 640, 480, kFourCCYUY2),
        Entry(800, 600, kFourCCNV12, 400, 300, kFourCCNV12),                         // no device type of that size
        Entry(1920, 1080, kFourCCNV12, 960, 540, QvFourCC('U', 'Y', 'V', 'Y')),      // output format refused
        Entry(1920, 1080, kFourCCQVNV, 960, 540, kFourCCNV12),                       // input format never matches
        Entry(1920, 1080, kFourCCNV12, 1920, 1080, kFourCCYUY2),
    };
    StreamTypeLists lists(host, 0, false);
    StreamTypeLists::TypeList output = AllOutputs(lists);
    ASSERT_EQ(Describe(output),
              (std::vector<std::string>{"NV12 1280x720 r2", "YUY2 640x480 r2", "YUY2 1920x1080 r2"}));
    EXPECT_EQ(host.flags, std::vector<bool>{true});
    // The stored map keeps the entries that gave no output as well.
    EXPECT_EQ(lists.CustomMap().size(), 6u);

    // Bit rate is width x height x bits per pixel x fps, with 12 bits for NV12 and 16 for YUY2;
    // sample size is one frame in bytes. The first two strides agree by coincidence: 1280 x 1 and
    // 640 x 2.
    const struct {
        UINT32 bitrate, stride, sampleSize;
    } expected[] = {
        {1280 * 720 * 12 * 30, 1280, 1280 * 720 * 3 / 2},  // 331,776,000; 1,382,400
        {640 * 480 * 16 * 30, 1280, 640 * 480 * 2},        // 147,456,000; 614,400
        {1920 * 1080 * 16 * 30, 3840, 1920 * 1080 * 2},    // 995,328,000; 4,147,200
    };
    for (size_t i = 0; i < output.size(); ++i) {
        EXPECT_EQ(U32(output[i].Get(), MF_MT_AVG_BITRATE), expected[i].bitrate) << i;
        EXPECT_EQ(U32(output[i].Get(), MF_MT_DEFAULT_STRIDE), expected[i].stride) << i;
        EXPECT_EQ(U32(output[i].Get(), MF_MT_SAMPLE_SIZE), expected[i].sampleSize) << i;
        // A map entry carries no rate, so the 30/1 comes from the driver type it matched.
        EXPECT_EQ(MFGetAttributeUINT64(output[i].Get(), MF_MT_FRAME_RATE, 0), PackRatio(30, 1)) << i;
    }
    // Asking for outputs first also built the inputs.
    EXPECT_EQ(Describe(lists.InputTypes()), std::vector<std::string>{"QVNV 1920x1080"});
    // The image pin takes only NV12 from the same map.
    FakeHost imageHost;
    OfferDeviceTypes(imageHost);
    imageHost.hasMap = true;
    imageHost.map = host.map;
    StreamTypeLists image(imageHost, 2, false);
    // The two entries with YUY2 output, usable on pin 0, drop out here, and the range follows the
    // image pin's rule.
    EXPECT_EQ(Describe(AllOutputs(image)), std::vector<std::string>{"NV12 1280x720 r1"});
}

// The reader may trust neither size it is told. The buffer is cut to whole 24-byte entries, and
// the number of entries kept is the claimed fill divided by 24, limited to that buffer: a claim of
// 30 bytes leaves one entry. A report of 10 bytes holds no entry, so the second call is not made.
TEST_F(TypeLists, CustomMapSizesFromTheDriverAreBounded)
{
    // Each entry matches a driver type and gives an output the capture pin accepts, so outputs and
    // entries can be compared one to one.
    const std::vector<CustomMediaTypeMapEntry> three = {
        Entry(1920, 1080, kFourCCNV12, 1280, 720, kFourCCNV12),
        Entry(1920, 1080, kFourCCNV12, 640, 360, kFourCCNV12),
        Entry(1280, 720, kFourCCYUY2, 320, 240, kFourCCYUY2),
    };
    const struct {
        const char* what;
        ULONG reportedSize;
        ULONG claimedFill;
        HRESULT fillResult;
        std::vector<ULONG> givenSizes;
        size_t entries;
    } cases[] = {
        {"true sizes", 0, ~0u, S_OK, {72}, 3},
        // 60 bytes hold two whole entries; the claim of 72 filled is held to the buffer.
        {"partial entry, overclaimed fill", 60, 72, S_OK, {48}, 2},
        {"fill smaller than the buffer", 0, 24, S_OK, {72}, 1},
        {"fill of part of an entry", 0, 30, S_OK, {72}, 1},
        {"nothing filled", 0, 0, S_OK, {72}, 0},
        {"less than one entry", 10, ~0u, S_OK, {}, 0},
        {"second read fails", 0, ~0u, E_FAIL, {72}, 0},
    };
    for (const auto& c : cases) {
        FakeHost host;
        OfferDeviceTypes(host);
        host.hasMap = true;
        host.map = three;
        host.reportedSize = c.reportedSize;
        host.claimedFill = c.claimedFill;
        host.fillResult = c.fillResult;
        StreamTypeLists lists(host, 1, false);
        size_t outputs = AllOutputs(lists).size();
        EXPECT_EQ(host.givenSizes, c.givenSizes) << c.what;
        EXPECT_EQ(lists.CustomMap().size(), c.entries) << c.what;
        // A map that ends up empty is reported like a missing one, whether the read failed or
        // returned nothing.
        EXPECT_EQ(host.flags, std::vector<bool>{c.entries > 0}) << c.what;
        // Without a map the capture pin falls back to the driver's NV12 and YUY2 types.
        EXPECT_EQ(outputs, c.entries > 0 ? c.entries : 2u) << c.what;
    }
}

// Values too big for their attribute are handled in two ways: a stride or sample size that does
// not fit drops the entry, while a bit rate that does not fit is held at the maximum and the entry
// stays.
TEST_F(TypeLists, CustomEntryTooLargeForTheAttributes)
{
    FakeHost host;
    OfferDeviceTypes(host);
    host.hasMap = true;
    // The second entry's frame is 2,147,483,648 bytes, which still fits an unsigned 32-bit sample
    // size, so it is the stride alone that rules it out.
    host.map = {
        // 70000 x 70000 NV12 needs 7,350,000,000 bytes per frame: not a 32-bit sample size.
        Entry(1920, 1080, kFourCCNV12, 70000, 70000, kFourCCNV12),
        // A stride of 2 x 0x40000000 bytes does not fit the signed stride.
        Entry(1280, 720, kFourCCYUY2, 0x40000000, 1, kFourCCYUY2),
        // 4096 x 2304 x 16 x 30 = 4,529,848,320 bits/s: the bit rate saturates.
        Entry(1280, 720, kFourCCYUY2, 4096, 2304, kFourCCYUY2),
    };
    StreamTypeLists lists(host, 0, false);
    StreamTypeLists::TypeList output = AllOutputs(lists);
    ASSERT_EQ(Describe(output), std::vector<std::string>{"YUY2 4096x2304 r2"});
    EXPECT_EQ(U32(output[0].Get(), MF_MT_AVG_BITRATE), 0xFFFFFFFFu);
    // 4096 x 2 bytes per row; with 2304 rows that makes the 18,874,368 bytes checked next. Both
    // are exact although the bit rate is not.
    EXPECT_EQ(U32(output[0].Get(), MF_MT_DEFAULT_STRIDE), 8192u);
    EXPECT_EQ(U32(output[0].Get(), MF_MT_SAMPLE_SIZE), 18874368u);
}

// Without the map pin 3 would offer five outputs and pin 4 three, so a single output shows that
// the map replaced the driver's list.
TEST_F(TypeLists, NoMapOnPinsWithoutTheFlag)
{
    for (int pin : {3, 4}) {
        FakeHost host;
        OfferDeviceTypes(host);
        host.hasMap = true;
        host.map = {Entry(1920, 1080, kFourCCNV12, 1280, 720, kFourCCNV12)};
        StreamTypeLists lists(host, pin, true);
        EXPECT_EQ(AllOutputs(lists).size(), 1u) << pin;  // the map is used
        EXPECT_TRUE(host.flags.empty()) << pin;          // but the engine has no flag for the pin
    }
}

// A driver error in the middle of enumeration ends the list like the normal end does. Pin 3 is
// used because it passes all types on, so its inputs show exactly how far the reading got.
TEST_F(TypeLists, EnumerationErrorKeepsWhatCameBefore)
{
    FakeHost host;
    OfferDeviceTypes(host);
    host.failAt = 2;
    StreamTypeLists lists(host, 3, false);
    EXPECT_EQ(Describe(AllInputs(lists)), (std::vector<std::string>{"QVNV 1920x1080", "NV12 1920x1080"}));
    ComPtr<IMFMediaType> type;
    // The driver's E_UNEXPECTED does not reach the caller; the shortened list simply ends.
    EXPECT_EQ(lists.GetInputAvailableType(2, &type), MF_E_NO_MORE_TYPES);
    EXPECT_EQ(lists.GetInputAvailableType(0, nullptr), E_POINTER);
}

// Candidates are compared with the built lists by attributes, not by pointer, so a freshly made
// type is accepted if it agrees with an entry.
TEST_F(TypeLists, ChecksAcceptMatchingTypesWhateverTheirUserData)
{
    FakeHost host;
    OfferDeviceTypes(host);
    StreamTypeLists lists(host, 0, true);
    EXPECT_EQ(lists.CheckInputType(Video("NV12", 1920, 1080).Get()), MF_E_INVALIDMEDIATYPE);  // not built yet
    EXPECT_EQ(lists.CheckOutputType(Video("NV12", 1920, 1080).Get()), MF_E_INVALIDMEDIATYPE);
    // Called only to build both lists; the result is not needed.
    AllOutputs(lists);

    ComPtr<IMFMediaType> withUserData = Video("YUY2", 1280, 720);
    const BYTE userData[4] = {9, 9, 9, 9};
    withUserData->SetBlob(MF_MT_USER_DATA, userData, sizeof(userData));
    ComPtr<IMFMediaType> outputRange = Video("NV12", 1920, 1080);
    // The value pin 0 writes on its outputs, so both directions accept it.
    outputRange->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_16_235);
    ComPtr<IMFMediaType> fullRange = Video("NV12", 1920, 1080);
    // Splits the two checks: the input types carry no range and cannot disagree, while the outputs
    // carry 16-235 and do.
    fullRange->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_0_255);

    const struct {
        const char* what;
        ComPtr<IMFMediaType> type;
        HRESULT input;
        HRESULT output;
    } cases[] = {
        // The platform counts attributes that one type lacks as equal.
        {"same as the driver's", Video("NV12", 1920, 1080), S_OK, S_OK},
        {"user data differs", withUserData, S_OK, S_OK},
        {"with the output range", outputRange, S_OK, S_OK},
        {"range other than the output's", fullRange, S_OK, MF_E_INVALIDMEDIATYPE},
        {"image type", Jpeg(1920, 1080), MF_E_INVALIDMEDIATYPE, MF_E_INVALIDMEDIATYPE},
        {"other rate", Video("NV12", 1920, 1080, 15), MF_E_INVALIDMEDIATYPE, MF_E_INVALIDMEDIATYPE},
        {"other size", Video("NV12", 1280, 720), MF_E_INVALIDMEDIATYPE, MF_E_INVALIDMEDIATYPE},
        {"private format", Video("QVNV", 1920, 1080), MF_E_INVALIDMEDIATYPE, MF_E_INVALIDMEDIATYPE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lists.CheckInputType(c.type.Get()), c.input) << c.what;
        EXPECT_EQ(lists.CheckOutputType(c.type.Get()), c.output) << c.what;
    }
    EXPECT_EQ(lists.CheckInputType(nullptr), E_POINTER);
}

// Two lists over one host differ only in the private-format flag, so the same driver types give
// different inputs. The results are compared by pointer, which shows that the helpers return the
// list's own entry and not an equal copy.
TEST_F(TypeLists, MatchingHelpers)
{
    FakeHost host;
    OfferDeviceTypes(host);
    // These two are turned versions of types already offered, so that a rotated search also has a
    // portrait input to find.
    host.device.push_back(Video("QVNV", 1080, 1920));
    host.device.push_back(Video("YUY2", 720, 1280));
    StreamTypeLists clear(host, 0, false);  // inputs: QVNV 1920x1080, QVNV 1080x1920
    StreamTypeLists set(host, 0, true);     // inputs: NV12 1920x1080, YUY2 1280x720, NV12 3840x2160, YUY2 720x1280
    // The helpers search only what has been built, so both lists are filled before any lookup.
    AllOutputs(clear);
    AllOutputs(set);
    const auto& ci = clear.InputTypes();
    const auto& si = set.InputTypes();
    // Guards the fixed indexes used below.
    ASSERT_EQ(ci.size(), 2u);
    ASSERT_EQ(si.size(), 4u);

    // Same size and rate; NV12 outputs come from "QVNV" without the private-format flag.
    EXPECT_EQ(clear.FindInputTypeForOutput(Video("NV12", 1920, 1080).Get()), ci[0].Get());
    EXPECT_EQ(set.FindInputTypeForOutput(Video("NV12", 1920, 1080).Get()), si[0].Get());
    EXPECT_EQ(set.FindInputTypeForOutput(Video("YUY2", 1280, 720).Get()), si[1].Get());
    // The private format stands in for NV12 alone, so a YUY2 output finds no input here.
    EXPECT_EQ(clear.FindInputTypeForOutput(Video("YUY2", 1280, 720).Get()), nullptr);
    // The size fits but the rate does not, and both are required.
    EXPECT_EQ(set.FindInputTypeForOutput(Video("NV12", 1920, 1080, 15).Get()), nullptr);
    EXPECT_EQ(set.FindInputTypeForOutput(Jpeg(1920, 1080).Get()), nullptr);
    EXPECT_EQ(set.FindInputTypeForOutput(nullptr), nullptr);

    // Width and height exchanged; the private format stands for NV12.
    EXPECT_EQ(clear.FindRotatedInputTypeForOutput(Video("NV12", 1080, 1920).Get()), ci[0].Get());
    EXPECT_EQ(clear.FindRotatedInputTypeForOutput(Video("NV12", 1920, 1080).Get()), ci[1].Get());
    EXPECT_EQ(set.FindRotatedInputTypeForOutput(Video("NV12", 1080, 1920).Get()), si[0].Get());
    EXPECT_EQ(set.FindRotatedInputTypeForOutput(Video("YUY2", 720, 1280).Get()), si[1].Get());
    EXPECT_EQ(set.FindRotatedInputTypeForOutput(Video("YUY2", 1280, 720).Get()), si[3].Get());
    // The exchanged size 1280x720 exists among the inputs, but only as YUY2, so the format still
    // decides.
    EXPECT_EQ(set.FindRotatedInputTypeForOutput(Video("NV12", 720, 1280).Get()), nullptr);
    // Exchanging the dimensions does not loosen the rate check: 60 does not match 30.
    EXPECT_EQ(set.FindRotatedInputTypeForOutput(Video("NV12", 1080, 1920, 60).Get()), nullptr);

    // The NV12 output type of a JPEG still's size.
    const auto& so = set.OutputTypes();
    // The still has neither a rate nor a video subtype, so its size alone selects the entry.
    EXPECT_EQ(set.FindNv12OutputTypeOfSize(Jpeg(1920, 1080).Get()), so[0].Get());
    EXPECT_EQ(set.FindNv12OutputTypeOfSize(Jpeg(3840, 2160).Get()), so[2].Get());
    EXPECT_EQ(set.FindNv12OutputTypeOfSize(Jpeg(1280, 720).Get()), nullptr);  // only YUY2 there
    EXPECT_EQ(set.FindNv12OutputTypeOfSize(nullptr), nullptr);
}

}  // namespace
