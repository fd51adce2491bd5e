// What the engine exchanges with the camera driver through the filter's IKsControl: the
// request identifier, event data, the standard control payload, the queue records, the sets
// it uses, and the calling rules (grow and retry, queue draining, event enabling order).
// Records are wire formats: standard layout, sizes and offsets checked at compile time.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/camera_defs.h"

namespace Driver {

// ---- identifiers and flags

// First argument of KsProperty, KsMethod and KsEvent: set, id, flags; always zero-filled.
struct KsIdentifier {
    GUID set;
    uint32_t id;
    uint32_t flags;
};
static_assert(sizeof(KsIdentifier) == 24, "driver record");
static_assert(offsetof(KsIdentifier, id) == 16, "driver record");
static_assert(offsetof(KsIdentifier, flags) == 20, "driver record");

constexpr uint32_t kPropertyGet = 1;
constexpr uint32_t kPropertySet = 2;
constexpr uint32_t kMethodSend = 1;
constexpr uint32_t kEventEnable = 1;

// Kept by the caller for as long as the event is enabled: the driver signals the handle.
struct EventData {
    uint32_t notificationType;  // 1: signal an event handle
    uint32_t reserved0;
    uint64_t eventHandle;
    uint8_t reserved[16];
};
static_assert(sizeof(EventData) == 32, "driver record");
static_assert(offsetof(EventData, eventHandle) == 8, "driver record");
constexpr uint32_t kEventNotifySignal = 1;

// Standard video proc-amp and camera-control payload, sent as request and value at once.
struct StandardControlRecord {
    KsIdentifier id;
    int32_t value;
    uint32_t controlFlags;  // KSPROPERTY_CAMERACONTROL_FLAGS_AUTO or _MANUAL
    uint32_t capabilities;
    uint32_t reserved;
};
static_assert(sizeof(StandardControlRecord) == 40, "driver record");
static_assert(offsetof(StandardControlRecord, value) == 24, "driver record");
static_assert(offsetof(StandardControlRecord, controlFlags) == 28, "driver record");
static_assert(offsetof(StandardControlRecord, capabilities) == 32, "driver record");

// One application request read from the driver's request queue, and the record the engine
// submits back with id 2: the same 808 bytes, identifier first, then the set's value area.
struct PropertyRecord {
    KsIdentifier id;
    uint8_t value[784];
};
static_assert(sizeof(PropertyRecord) == 808, "driver record");
static_assert(offsetof(PropertyRecord, value) == 24, "driver record");
using DriverPropertyRequest = PropertyRecord;

// One record of the driver's notification queue: its kind, then the kind's payload.
struct DriverNotification {
    GUID kind;
    uint8_t payload[728];
};
static_assert(sizeof(DriverNotification) == 744, "driver record");
static_assert(offsetof(DriverNotification, payload) == 16, "driver record");

// Sensor descriptor read with KSPROPSETID_SensorControl id 4; the device kind is the signed
// byte at 160.
constexpr ULONG kSensorDescriptorSize = 164;
constexpr size_t kDeviceKindOffset = 160;

// Request of KSPROPSETID_SensorControl id 19: the identifier and the stream whose map is asked.
struct CustomMapRequest {
    KsIdentifier id;
    uint32_t streamIndex;
    uint32_t reserved;
};
static_assert(sizeof(CustomMapRequest) == 32, "driver record");
static_assert(offsetof(CustomMapRequest, streamIndex) == 24, "driver record");

// Frame size and subtype of every pin, sent whenever a pin's type is set.
struct StreamFormatEntry {
    uint32_t width;
    uint32_t height;
    GUID subtype;
};
struct StreamFormatInfo {
    uint32_t previewMatchesCapture;
    StreamFormatEntry entries[5];  // by pin index; entry 3 unused
};
static_assert(sizeof(StreamFormatEntry) == 24, "driver record");
static_assert(offsetof(StreamFormatEntry, subtype) == 8, "driver record");
static_assert(sizeof(StreamFormatInfo) == 124, "driver record");
static_assert(offsetof(StreamFormatInfo, entries) == 4, "driver record");

constexpr ULONG kFdfbConfigSize = 148;

// ---- property, method and event sets of the driver

// Events
// {8C2EB3F8-582D-4829-A201-308C83970CD3}
inline constexpr GUID KSEVENTSETID_PluginNotify = {
    0x8c2eb3f8, 0x582d, 0x4829, {0xa2, 0x01, 0x30, 0x8c, 0x83, 0x97, 0x0c, 0xd3}};
// {3FA74BEF-72C9-4607-9757-D35A65D3DF9E}
inline constexpr GUID KSEVENTSETID_PluginProperty = {
    0x3fa74bef, 0x72c9, 0x4607, {0x97, 0x57, 0xd3, 0x5a, 0x65, 0xd3, 0xdf, 0x9e}};
// {6C7A5D1A-3885-4BD7-92FA-94D7FA42F888}
inline constexpr GUID KSEVENTSETID_PluginStatistics = {
    0x6c7a5d1a, 0x3885, 0x4bd7, {0x92, 0xfa, 0x94, 0xd7, 0xfa, 0x42, 0xf8, 0x88}};
// {CBEC1DFF-BD97-4FCA-B6A7-6039D8CE43C2}
inline constexpr GUID KSEVENTSETID_IrStatistics = {
    0xcbec1dff, 0xbd97, 0x4fca, {0xb6, 0xa7, 0x60, 0x39, 0xd8, 0xce, 0x43, 0xc2}};

// Methods
// {9EBC8696-EE08-47B6-AFFC-AED0F4D64859}
inline constexpr GUID KSMETHODSETID_DriverQueue = {
    0x9ebc8696, 0xee08, 0x47b6, {0xaf, 0xfc, 0xae, 0xd0, 0xf4, 0xd6, 0x48, 0x59}};
// {662549C3-226C-4158-B8BD-13F76794727E}
inline constexpr GUID KSMETHODSETID_3AData = {
    0x662549c3, 0x226c, 0x4158, {0xb8, 0xbd, 0x13, 0xf7, 0x67, 0x94, 0x72, 0x7e}};
// {6BF70202-18D6-4D2D-8A37-1D917164B441}
inline constexpr GUID KSMETHODSETID_AccApi = {
    0x6bf70202, 0x18d6, 0x4d2d, {0x8a, 0x37, 0x1d, 0x91, 0x71, 0x64, 0xb4, 0x41}};
// {3BA5BE81-C880-4371-9F63-270301E069C7}
inline constexpr GUID KSMETHODSETID_P3BA5BE81 = {
    0x3ba5be81, 0xc880, 0x4371, {0x9f, 0x63, 0x27, 0x03, 0x01, 0xe0, 0x69, 0xc7}};
// {AB53024B-F75A-4B00-AB85-176395E6DE73}
inline constexpr GUID KSMETHODSETID_CpSession = {
    0xab53024b, 0xf75a, 0x4b00, {0xab, 0x85, 0x17, 0x63, 0x95, 0xe6, 0xde, 0x73}};
// {213FB900-A83C-4C7B-92DD-57AAE51D5682}
inline constexpr GUID KSMETHODSETID_SharedBuffer = {
    0x213fb900, 0xa83c, 0x4c7b, {0x92, 0xdd, 0x57, 0xaa, 0xe5, 0x1d, 0x56, 0x82}};
// {AABD8B6A-87B4-40C5-8B81-B48B50B73EC5}
inline constexpr GUID KSMETHODSETID_Vhdr = {
    0xaabd8b6a, 0x87b4, 0x40c5, {0x8b, 0x81, 0xb4, 0x8b, 0x50, 0xb7, 0x3e, 0xc5}};

// Properties
// {7DDC061D-C83E-463B-BDD8-35FEB921A25A}
inline constexpr GUID KSPROPSETID_SensorControl = {
    0x7ddc061d, 0xc83e, 0x463b, {0xbd, 0xd8, 0x35, 0xfe, 0xb9, 0x21, 0xa2, 0x5a}};
// {FEB9695C-C7DF-4D40-8019-00FA047288FF}
inline constexpr GUID KSPROPSETID_KSPlugin = {
    0xfeb9695c, 0xc7df, 0x4d40, {0x80, 0x19, 0x00, 0xfa, 0x04, 0x72, 0x88, 0xff}};
// {43964BD3-7716-404E-8BE1-D299B20E50FD}
inline constexpr GUID KSPROPSETID_Feature = {
    0x43964bd3, 0x7716, 0x404e, {0x8b, 0xe1, 0xd2, 0x99, 0xb2, 0x0e, 0x50, 0xfd}};
// {8283AED5-D685-440D-BB2F-B425C7B2D1CC}
inline constexpr GUID KSPROPSETID_FocusDriver = {
    0x8283aed5, 0xd685, 0x440d, {0xbb, 0x2f, 0xb4, 0x25, 0xc7, 0xb2, 0xd1, 0xcc}};
// {EA3CC10E-1443-4398-9EBD-3673D9F9F119}
inline constexpr GUID KSPROPSETID_JpegQuality = {
    0xea3cc10e, 0x1443, 0x4398, {0x9e, 0xbd, 0x36, 0x73, 0xd9, 0xf9, 0xf1, 0x19}};
// {8F496EB9-4610-4A28-B5DB-161DA1D2C370}
inline constexpr GUID KSPROPSETID_FaceDetection = {
    0x8f496eb9, 0x4610, 0x4a28, {0xb5, 0xdb, 0x16, 0x1d, 0xa1, 0xd2, 0xc3, 0x70}};
// {F1F3E261-DEE6-4537-BFF5-EE206DB54AAC}
inline constexpr GUID KSPROPSETID_VariablePhotoSequence = {
    0xf1f3e261, 0xdee6, 0x4537, {0xbf, 0xf5, 0xee, 0x20, 0x6d, 0xb5, 0x4a, 0xac}};
// {1985AD93-3E75-4AAB-949B-14ADC92E7579}
inline constexpr GUID KSPROPSETID_PhotoSequence = {
    0x1985ad93, 0x3e75, 0x4aab, {0x94, 0x9b, 0x14, 0xad, 0xc9, 0x2e, 0x75, 0x79}};
// {0C2AF61E-CF2A-481C-A7A3-AA61EAD1DAB2}
inline constexpr GUID KSPROPSETID_P0C2AF61E = {
    0x0c2af61e, 0xcf2a, 0x481c, {0xa7, 0xa3, 0xaa, 0x61, 0xea, 0xd1, 0xda, 0xb2}};
// {27C4BF77-F9A1-4D9E-A8E1-3D3C252911AB}
inline constexpr GUID KSPROPSETID_P27C4BF77 = {
    0x27c4bf77, 0xf9a1, 0x4d9e, {0xa8, 0xe1, 0x3d, 0x3c, 0x25, 0x29, 0x11, 0xab}};
// {EB7F39D8-878C-43B9-8701-B19943B6DA4D}
inline constexpr GUID KSPROPSETID_PEB7F39D8 = {
    0xeb7f39d8, 0x878c, 0x43b9, {0x87, 0x01, 0xb1, 0x99, 0x43, 0xb6, 0xda, 0x4d}};
// {87967981-E3E9-4DF8-94F3-57950F86F2C7}
inline constexpr GUID KSPROPSETID_P87967981 = {
    0x87967981, 0xe3e9, 0x4df8, {0x94, 0xf3, 0x57, 0x95, 0x0f, 0x86, 0xf2, 0xc7}};
// {8D696B3E-BD2A-4604-AA4E-207127AA551A}: id 3 the filter-instance word, id 4 the
// camera-application flag.
inline constexpr GUID KSPROPSETID_P8D696B3E = {
    0x8d696b3e, 0xbd2a, 0x4604, {0xaa, 0x4e, 0x20, 0x71, 0x27, 0xaa, 0x55, 0x1a}};
// {E482BC14-4E6C-45F5-A9F4-CA15D2369911}: the thumbnail downscale code.
inline constexpr GUID KSPROPSETID_PE482BC14 = {
    0xe482bc14, 0x4e6c, 0x45f5, {0xa9, 0xf4, 0xca, 0x15, 0xd2, 0x36, 0x99, 0x11}};
// {0ACC4AF0-34DD-40DE-98CA-736F00DD4118}: StreamFormatInfo.
inline constexpr GUID KSPROPSETID_P0ACC4AF0 = {
    0x0acc4af0, 0x34dd, 0x40de, {0x98, 0xca, 0x73, 0x6f, 0x00, 0xdd, 0x41, 0x18}};
// {930BD568-F23B-4C31-955B-6593CB5C5D43}: the private-format flag.
inline constexpr GUID KSPROPSETID_P930BD568 = {
    0x930bd568, 0xf23b, 0x4c31, {0x95, 0x5b, 0x65, 0x93, 0xcb, 0x5c, 0x5d, 0x43}};
// {ADA62E29-1982-43B2-88A5-BC1296EA87DC}
inline constexpr GUID KSPROPSETID_PADA62E29 = {
    0xada62e29, 0x1982, 0x43b2, {0x88, 0xa5, 0xbc, 0x12, 0x96, 0xea, 0x87, 0xdc}};
// {0266B350-A255-4F5B-824E-3E4A41547527}
inline constexpr GUID KSPROPSETID_P0266B350 = {
    0x0266b350, 0xa255, 0x4f5b, {0x82, 0x4e, 0x3e, 0x4a, 0x41, 0x54, 0x75, 0x27}};

// Sets the driver queues application requests of (and, where noted, takes records of).
// {852903F0-DA0E-4FC0-A67D-FCEAA21569D4}: a u32 at record byte 24 for both runtime records.
inline constexpr GUID KSPROPSETID_P852903F0 = {
    0x852903f0, 0xda0e, 0x4fc0, {0xa6, 0x7d, 0xfc, 0xea, 0xa2, 0x15, 0x69, 0xd4}};
// {9361CEBA-9F8D-4604-8E7E-09F7C6A06B40}: the backlight setting, u32 at 28.
inline constexpr GUID KSPROPSETID_P9361CEBA = {
    0x9361ceba, 0x9f8d, 0x4604, {0x8e, 0x7e, 0x09, 0xf7, 0xc6, 0xa0, 0x6b, 0x40}};
// {5C172D3D-F070-4C63-BA23-2C49A9F766CE}: the face detector's settings word, u32 at 568.
inline constexpr GUID KSPROPSETID_P5C172D3D = {
    0x5c172d3d, 0xf070, 0x4c63, {0xba, 0x23, 0x2c, 0x49, 0xa9, 0xf7, 0x66, 0xce}};
// {F862BB22-726F-4281-BEEB-B1FC85807595}: the face-detection feedback mode, from 748.
inline constexpr GUID KSPROPSETID_PF862BB22 = {
    0xf862bb22, 0x726f, 0x4281, {0xbe, 0xeb, 0xb1, 0xfc, 0x85, 0x80, 0x75, 0x95}};
// {9600FB67-C794-4119-813A-CBEBA0063681}: the shared control's stream mode, u32 at 572.
inline constexpr GUID KSPROPSETID_P9600FB67 = {
    0x9600fb67, 0xc794, 0x4119, {0x81, 0x3a, 0xcb, 0xeb, 0xa0, 0x06, 0x36, 0x81}};
// {D1DB1514-29A9-4D63-9F0A-630CC241B026}: u32 at 636, bit 2 reads the control defaults again.
inline constexpr GUID KSPROPSETID_PD1DB1514 = {
    0xd1db1514, 0x29a9, 0x4d63, {0x9f, 0x0a, 0x63, 0x0c, 0xc2, 0x41, 0xb0, 0x26}};
// {DE06D635-05A3-4787-8CEB-0585C3B91C0D}: the HDR request, 16 bytes at 604.
inline constexpr GUID KSPROPSETID_PDE06D635 = {
    0xde06d635, 0x05a3, 0x4787, {0x8c, 0xeb, 0x05, 0x85, 0xc3, 0xb9, 0x1c, 0x0d}};
// {BC2851D0-D901-4FE2-A57E-BF937944FC78}: the low-light request, 16 bytes at 620.
inline constexpr GUID KSPROPSETID_PBC2851D0 = {
    0xbc2851d0, 0xd901, 0x4fe2, {0xa5, 0x7e, 0xbf, 0x93, 0x79, 0x44, 0xfc, 0x78}};
// {71811F15-9C38-4781-982A-79FF686E1C84}: 16 bytes at 576, f64 at 592, f32 at 600.
inline constexpr GUID KSPROPSETID_P71811F15 = {
    0x71811f15, 0x9c38, 0x4781, {0x98, 0x2a, 0x79, 0xff, 0x68, 0x6e, 0x1c, 0x84}};
// {0AE13303-2F81-49DD-A687-EBC88926AE36}: u32 at 720, exposure or white balance back to automatic.
inline constexpr GUID KSPROPSETID_P0AE13303 = {
    0x0ae13303, 0x2f81, 0x49dd, {0xa6, 0x87, 0xeb, 0xc8, 0x89, 0x26, 0xae, 0x36}};
// {D78E145F-BEAC-4C95-A6A8-33034C6B3015}: the spot white-balance point, four u32 at 724.
inline constexpr GUID KSPROPSETID_PD78E145F = {
    0xd78e145f, 0xbeac, 0x4c95, {0xa6, 0xa8, 0x33, 0x03, 0x4c, 0x6b, 0x30, 0x15}};
// {E8DA76A0-615E-4DAC-A037-2A74CD3695A6}: no payload.
inline constexpr GUID KSPROPSETID_PE8DA76A0 = {
    0xe8da76a0, 0x615e, 0x4dac, {0xa0, 0x37, 0x2a, 0x74, 0xcd, 0x36, 0x95, 0xa6}};

// Ids used by the shared control.
constexpr uint32_t kSensorControlDescriptor = 4;
constexpr uint32_t kSensorControlCustomMap = 19;
constexpr uint32_t kFilterInstanceWord = 3;
constexpr uint32_t kCameraApplicationFlag = 4;
constexpr uint32_t kQueueReadNotification = 0;
constexpr uint32_t kQueueReadPropertyRequest = 1;
constexpr uint32_t kQueueSubmitPropertyRecord = 2;
constexpr uint32_t kFdfbConfigMethod = 1;

// ---- the per-frame records of the 3A loop

// KSMETHODSETID_3AData: the statistics buffer in, the parameter buffer out, the sensor mode
// after the statistics read answered kMoreData.
constexpr uint32_t k3ADataStatistics = 0;
constexpr uint32_t k3ADataParameters = 1;
constexpr uint32_t k3ADataSensorMode = 5;
constexpr ULONG kStatisticsBufferSize = 136520;
constexpr ULONG kSensorModeSize = 684;

// The start of the sensor mode record: the mode's timing, as the exposure module and the
// embedded-data decoder take it, and the exposure the sensor starts the mode with, so that the
// first frames' statistics are tied to the exposure that made them.
struct SensorModeTiming {
    float pixelClock;  // pixel periods per microsecond
    uint16_t lineLength;
    uint16_t frameLengthLines;
    uint16_t blankingLines;
    uint16_t fineIntegrationMin;
    uint16_t fineIntegrationMargin;
    uint16_t coarseIntegrationMin;
    uint16_t coarseIntegrationMargin;
};
struct SensorModeStartExposure {
    uint16_t fineIntegration;
    uint16_t coarseIntegration;
    uint16_t analogGainCode;
    uint16_t digitalGainCode;
    uint16_t lineLength;
    uint16_t frameLength;
    int32_t exposureTimeUs;
    float analogGain;
    float digitalGain;
};
constexpr size_t kSensorModeTimingOffset = 0;
constexpr size_t kSensorModeStartExposureOffset = 20;
static_assert(sizeof(SensorModeTiming) == 20 && sizeof(SensorModeStartExposure) == 24, "driver record");
static_assert(kSensorModeStartExposureOffset + sizeof(SensorModeStartExposure) <= 132, "clear of the mode word");

// KSPROPSETID_SensorControl id 0, SET: the exposure the sensor takes next, in its register
// units (fine, coarse integration; analog, digital gain codes; line length, frame length),
// with the time and total gain they stand for.
constexpr uint32_t kSensorControlExposureSet = 0;
struct SensorExposureRecord {
    uint16_t fineIntegration;
    uint16_t coarseIntegration;
    uint16_t analogGainCode;
    uint16_t digitalGainCode;
    uint16_t lineLength;
    uint16_t frameLength;
    int32_t exposureTimeUs;
    float totalGain;
};
static_assert(sizeof(SensorExposureRecord) == 20, "driver record");
static_assert(offsetof(SensorExposureRecord, exposureTimeUs) == 12, "driver record");

// Focus-driver property records: the lens target at record byte 24, a move word at 28 and the
// mask of changed 3A parts at 48 (1: focus).
constexpr size_t kLensPositionOffset = 24;
constexpr size_t kLensMoveOffset = 28;
constexpr size_t kFocusDriverMaskOffset = 48;
// KSPROPSETID_SensorControl id 7, GET: the lens record (144 bytes). i32 at 0 the position the
// lens stands at for the newest statistics frame, u64 at 8 the time of its last movement on the
// statistics clock (100 ns); the other bytes are the driver's own.
constexpr uint32_t kSensorControlLens = 7;
constexpr size_t kLensRecordSize = 144;
constexpr size_t kLensRecordPositionOffset = 0;
constexpr size_t kLensRecordMoveTimeOffset = 8;
// Extended camera control id 20: the focus state in bits 7 to 9 of the u32 at record byte 48.
constexpr uint32_t kExtendedFocusState = 20;
constexpr size_t kFocusStateOffset = 48;
constexpr uint32_t kFocusStateShift = 7;

// The stream-start notification: its payload's u32 at 4 is the capture mode.
// {0A75C21A-9EA6-4CF8-8531-25294C195672}
inline constexpr GUID KSNOTIFY_StreamStart = {
    0x0a75c21a, 0x9ea6, 0x4cf8, {0x85, 0x31, 0x25, 0x29, 0x4c, 0x19, 0x56, 0x72}};
constexpr size_t kStreamStartModeOffset = 16 + 4;

// The driver's "more data" answer, with the size it needs.
constexpr HRESULT kMoreData = HRESULT_FROM_WIN32(ERROR_MORE_DATA);  // 0x800700EA
// A size, count or value from the driver that its own buffer or protocol rules out.
constexpr HRESULT kBadDriverData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// ---- the property-request queue and the records the engine sends back

// Record offsets of the standard proc-amp and camera-control requests and records.
constexpr size_t kStandardValueOffset = 24;  // i32
constexpr size_t kStandardFlagsOffset = 28;  // u32: 1 automatic, 2 manual
constexpr uint32_t kControlAutomatic = 1;
constexpr uint32_t kControlManual = 2;

// Extended camera-control requests and records: u64 0 at 24, u64 mode flags at 32, the value
// at 40 (u32 or u64 by id), further u32 at 44 and 48.
struct ExtendedControlRecord {
    KsIdentifier id;
    uint64_t reserved24;
    uint64_t flags;
    uint64_t value;  // u32 ids use its low half
    uint32_t word48;
    uint8_t rest[756];
};
static_assert(sizeof(ExtendedControlRecord) == sizeof(PropertyRecord), "driver record");
static_assert(offsetof(ExtendedControlRecord, flags) == 32, "driver record");
static_assert(offsetof(ExtendedControlRecord, value) == 40, "driver record");
static_assert(offsetof(ExtendedControlRecord, word48) == 48, "driver record");
constexpr size_t kExtendedFlagsOffset = 32;
constexpr size_t kExtendedValueOffset = 40;
constexpr size_t kExtendedWord44Offset = 44;
constexpr size_t kExtendedWord48Offset = 48;

// Video proc-amp ids the queue carries.
constexpr uint32_t kProcAmpBrightness = 0;
constexpr uint32_t kProcAmpContrast = 1;
constexpr uint32_t kProcAmpHue = 2;
constexpr uint32_t kProcAmpSaturation = 3;
constexpr uint32_t kProcAmpSharpness = 4;
constexpr uint32_t kProcAmpWhiteBalance = 7;
constexpr uint32_t kProcAmpBacklight = 8;
constexpr uint32_t kProcAmpDigitalMultiplier = 10;
constexpr uint32_t kProcAmpPowerLine = 13;
// Camera-control ids.
constexpr uint32_t kCameraZoom = 3;
constexpr uint32_t kCameraExposure = 4;
constexpr uint32_t kCameraFocus = 6;
constexpr uint32_t kCameraAutoExposurePriority = 19;
constexpr uint32_t kCameraZoomWithFactor = 24;  // f32 at 28, then the zoom value
constexpr size_t kCameraZoomFactorOffset = 28;
// Video-control mode (id 3): mode flags at 28.
constexpr uint32_t kVideoControlMode = 3;
constexpr size_t kVideoControlFlagsOffset = 28;
constexpr uint32_t kVideoModeTrigger = 8;
constexpr uint32_t kVideoModeStartSequence = 256;
constexpr uint32_t kVideoModeStopSequence = 512;
constexpr size_t kPendingStillBytes = 32;
// Extended camera-control ids.
constexpr uint32_t kExtendedSceneMode = 7;
constexpr uint32_t kExtendedTorch = 8;
constexpr uint32_t kExtendedFlash = 9;
constexpr uint32_t kExtendedWhiteBalance = 11;
constexpr uint32_t kExtendedExposure = 12;
constexpr uint32_t kExtendedFocus = 13;
constexpr uint32_t kExtendedIso = 14;
constexpr uint32_t kExtendedEvCompensation = 16;
constexpr uint32_t kExtendedFocusPriority = 19;
constexpr uint32_t kExtendedRegionOfInterest = 22;
constexpr uint32_t kExtendedIsoAdvanced = 26;
constexpr uint32_t kExtendedVariableFrameRate = 28;
constexpr uint32_t kExtendedFaceDetection = 29;
constexpr size_t kIsoRequestBytes = 32;  // from record byte 24
// Face-detection payloads start at record byte 36; their flags word is 8 bytes in.
constexpr size_t kFaceDetectionOffset = 36;
constexpr size_t kFaceDetectionFlagsOffset = 8;
// JPEG quality: u32 at 32.
constexpr size_t kJpegQualityOffset = 32;
// Variable photo sequence: id 1, the payload from 24.
constexpr uint32_t kVariablePhotoSequenceSet = 1;
// KSPROPSETID_P0C2AF61E id 3: a u64 at 24.
constexpr uint32_t kP0C2AF61ERingId = 3;

// Offsets of the private sets' values in the request record.
constexpr size_t kP852903F0Offset = 24;   // u32
constexpr size_t kP9361CEBAOffset = 28;   // u32
constexpr size_t kP5C172D3DOffset = 568;  // u32
constexpr size_t kP9600FB67Offset = 572;  // u32
constexpr size_t kP71811F15Offset = 576;  // 16 bytes, f64 at 592, f32 at 600
constexpr size_t kP71811F15DoubleOffset = 592;
constexpr size_t kP71811F15FloatOffset = 600;
constexpr size_t kPDE06D635Offset = 604;  // 16 bytes
constexpr size_t kPBC2851D0Offset = 620;  // 16 bytes, the mode first
constexpr size_t kPD1DB1514Offset = 636;  // u32
constexpr size_t kPADA62E29Offset = 656;  // three u32
constexpr size_t kP0266B350Offset = 692;  // u32, the manual colour temperature after it
constexpr size_t kP0AE13303Offset = 720;  // u32
constexpr size_t kPD78E145FOffset = 724;  // four u32
constexpr size_t kPF862BB22Offset = 748;  // u32
constexpr size_t kPrivateRequestBytes = 16;

// KSMETHODSETID_3AData id 8: the region-of-interest list, of the size the request gave. A
// 16-byte header, then controls of one 16-byte header and one 40-byte region each.
constexpr uint32_t k3ADataRegionList = 8;
struct RegionListHeader {
    uint32_t size;
    uint32_t controlCount;
    uint8_t reserved[8];
};
struct RegionControlHeader {
    uint32_t controlId;  // 12 exposure, 13 focus
    uint32_t regionCount;
    uint8_t reserved[8];
};
struct RegionEntry {
    int32_t left, top, right, bottom;  // normalised 31-bit units
    uint64_t flags;
    uint8_t reserved[16];
};
struct RegionControl {
    RegionControlHeader header;
    RegionEntry region;
};
static_assert(sizeof(RegionListHeader) == 16, "driver record");
static_assert(sizeof(RegionControlHeader) == 16, "driver record");
static_assert(sizeof(RegionEntry) == 40, "driver record");
static_assert(offsetof(RegionEntry, flags) == 16, "driver record");
static_assert(sizeof(RegionControl) == 56, "driver record");
constexpr uint32_t kRegionControlExposure = 12;
constexpr uint32_t kRegionControlFocus = 13;
constexpr uint64_t kRegionLockFlag = 4;
// The 3AData list read of the other Parts.
constexpr uint32_t k3ADataPhotoSequenceList = 7;

// ---- calls

// A zero-filled identifier.
inline KsIdentifier MakeIdentifier(const GUID& set, uint32_t id, uint32_t flags)
{
    KsIdentifier identifier = {};
    identifier.set = set;
    identifier.id = id;
    identifier.flags = flags;
    return identifier;
}

HRESULT GetProperty(IKsControl* ks, const GUID& set, uint32_t id, void* data, ULONG size, ULONG* returned);
HRESULT SetProperty(IKsControl* ks, const GUID& set, uint32_t id, const void* data, ULONG size);
HRESULT SendMethod(IKsControl* ks, const GUID& set, uint32_t id, void* data, ULONG size, ULONG* returned);

// Sends one 808-byte record into the driver's request queue (id 2); null record: E_POINTER.
HRESULT SubmitPropertyRecord(IKsControl* ks, const PropertyRecord* record);

// ---- grow and retry

enum class KsCall { Property, Method };
// Where the driver puts the size it needs when it answers kMoreData.
enum class NeededSizeIn { FirstWord, BytesReturned };

struct GrowingRead {
    KsCall call = KsCall::Property;
    const void* identifier = nullptr;  // KsIdentifier, or a longer request that starts with one
    ULONG identifierLength = sizeof(KsIdentifier);
    ULONG firstSize = 0;  // the short buffer of the first call
    NeededSizeIn neededSizeIn = NeededSizeIn::BytesReturned;
    ULONG sizePrefix = 0;     // 0, or 4: the retry buffer starts with the needed size as u32
    ULONG maximumSize = 0;    // largest retry buffer (prefix included) the caller accepts
};

// The read of a record whose size the caller cannot know: first with the short buffer; on
// kMoreData once more with a buffer of the size the driver gave (plus the prefix). The
// result holds the bytes of the call that succeeded (the whole buffer given to it) and the
// driver's byte count, which is checked against that buffer. A needed size of 0, one that
// the short buffer could have held, or one above the maximum is kBadDriverData; a failed
// allocation E_OUTOFMEMORY; a failed second call is returned and nothing is kept.
HRESULT ReadGrowing(IKsControl* ks, const GrowingRead& read, std::vector<uint8_t>* data, ULONG* returned);

// ---- queues

// Reads queue records one per KsMethod call of KSMETHODSETID_DriverQueue, each into a buffer
// of exactly the record size, and hands every full record to the handler; stops at the first
// failed or short read, or when the handler returns false. zeroEachRead: the buffer is zeroed
// before every read (else once). Returns the result of the last read.
using QueueRecordHandler = std::function<bool(const uint8_t* record, ULONG size)>;
HRESULT DrainQueue(IKsControl* ks, uint32_t queueId, ULONG recordSize, bool zeroEachRead,
                   const QueueRecordHandler& handler);

// ---- events

// The three events that drive the engine: notifications, property requests, statistics.
// Manual-reset events made non-signalled, each with the 32-byte block the driver keeps while
// the event is enabled.
class DriverEvents {
public:
    enum Index : size_t { kNotify = 0, kProperty = 1, kStatistics = 2, kCount = 3 };

    DriverEvents() = default;
    ~DriverEvents();
    DriverEvents(const DriverEvents&) = delete;
    DriverEvents& operator=(const DriverEvents&) = delete;

    HRESULT Create();
    // PluginNotify, PluginProperty, PluginStatistics in this order, id 1 each; the first
    // failure stops and is returned (the ones before stay enabled).
    HRESULT Enable(IKsControl* ks);
    // The three disable calls in the same order; the result of the last.
    HRESULT Disable(IKsControl* ks);
    HANDLE Handle(Index index) const { return handles_[index]; }

private:
    HANDLE handles_[kCount] = {};
    EventData data_[kCount] = {};
};


// ---- the notification queue's kinds and the stream descriptor

// {BC84FE62-8D3C-4CC8-9C7D-10FBC6406D6D}: the stream stops being configured.
inline constexpr GUID KSNOTIFY_PBC84FE62 = {
    0xbc84fe62, 0x8d3c, 0x4cc8, {0x9c, 0x7d, 0x10, 0xfb, 0xc6, 0x40, 0x6d, 0x6d}};
// {23771DF9-B93E-43EA-AB8F-BAABB77EF533}: a proc-amp control the driver changed.
inline constexpr GUID KSNOTIFY_VideoProcAmp = {
    0x23771df9, 0xb93e, 0x43ea, {0xab, 0x8f, 0xba, 0xab, 0xb7, 0x7e, 0xf5, 0x33}};
// {D536BC48-918A-43B6-B0E1-438E91131503}: a camera control the driver changed.
inline constexpr GUID KSNOTIFY_CameraControl = {
    0xd536bc48, 0x918a, 0x43b6, {0xb0, 0xe1, 0x43, 0x8e, 0x91, 0x13, 0x15, 0x03}};
// {04119DC4-A37E-463C-A69C-3B07443E42E2}: a still is coming in video (u32 at payload 0).
inline constexpr GUID KSNOTIFY_P04119DC4 = {
    0x04119dc4, 0xa37e, 0x463c, {0xa6, 0x9c, 0x3b, 0x07, 0x44, 0x3e, 0x42, 0xe2}};
// {78DD1F73-9316-4536-BFB2-D763354D968E}: the capture mode value (u32 at payload 0).
inline constexpr GUID KSNOTIFY_P78DD1F73 = {
    0x78dd1f73, 0x9316, 0x4536, {0xbf, 0xb2, 0xd7, 0x63, 0x35, 0x4d, 0x96, 0x8e}};
// {6D0E9971-F8C8-4250-B27D-F395E25B65E5}
inline constexpr GUID KSNOTIFY_P6D0E9971 = {
    0x6d0e9971, 0xf8c8, 0x4250, {0xb2, 0x7d, 0xf3, 0x95, 0xe2, 0x5b, 0x65, 0xe5}};
// {66F3BB77-CB7C-48F5-9DD5-50117AC5AE90}
inline constexpr GUID KSNOTIFY_VhdrStart = {
    0x66f3bb77, 0xcb7c, 0x48f5, {0x9d, 0xd5, 0x50, 0x11, 0x7a, 0xc5, 0xae, 0x90}};
// {93417541-CA49-41D4-998E-D54A8062BBEF}
inline constexpr GUID KSNOTIFY_VhdrStop = {
    0x93417541, 0xca49, 0x41d4, {0x99, 0x8e, 0xd5, 0x4a, 0x80, 0x62, 0xbb, 0xef}};
// {95788082-D062-442E-82FB-042E67A03ABB}
inline constexpr GUID KSNOTIFY_Vhdr3 = {
    0x95788082, 0xd062, 0x442e, {0x82, 0xfb, 0x04, 0x2e, 0x67, 0xa0, 0x3a, 0xbb}};
// {2F119BB8-E9E7-4135-A5BF-210306A322DF}
inline constexpr GUID KSNOTIFY_Vhdr4 = {
    0x2f119bb8, 0xe9e7, 0x4135, {0xa5, 0xbf, 0x21, 0x03, 0x06, 0xa3, 0x22, 0xdf}};

// The stream-start payload: five 128-byte entries and an 88-byte tail, read as u32 words.
struct StreamDescriptor {
    uint32_t words[182];
};
static_assert(sizeof(StreamDescriptor) == sizeof(DriverNotification::payload), "driver record");
// Word indexes of the fields the engine reads.
constexpr size_t kStreamCaptureMode = 1;   // 1 still, 2 video, 3 and 4 burst, 5 photo sequence
constexpr size_t kStreamFrameRate = 11;    // frames per second
constexpr size_t kStreamCrop = 12;         // bytes 48 to 51: the sensor crop
constexpr size_t kStreamBinning = 13;      // u16 at bytes 52 and 54: horizontal, vertical binning
constexpr size_t kStreamOutputWidth = 173;
constexpr size_t kStreamOutputHeight = 174;
constexpr size_t kStreamFrameSkip = 175;   // the frame-skip value taken in video mode
constexpr size_t kStreamSkipFlag = 177;    // nonzero: no cold start
constexpr size_t kStreamInfrared = 180;    // 1 or 2: infrared frames in the stream
constexpr size_t kStreamStartFlags = 181;  // nonzero: the tuned first exposure starts the stream

// The driver's flash status of a frame (0 to 3), a byte of the statistics buffer after the
// infrared flag: 1 the pre-flash fired, 2 it is charging, 3 the main flash fired.
constexpr size_t kStatisticsFlashStatus = 136516;
// The flash status the driver reports between frames: KSPROPSETID_P0C2AF61E id 3, 8 bytes.
constexpr uint32_t kFlashStateProperty = 3;

}  // namespace Driver
