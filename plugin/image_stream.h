// The stream of the still-image pin: every still the driver delivers becomes one JPEG file
// (main image, EXIF block with its thumbnail, makernote segment) or, for an uncompressed
// output type, the frame itself with the EXIF block as capture metadata. Each still takes the
// frame's 3A results from the engine's metadata ring, carries a photo thumbnail and the flash
// flag, and a bracketed burst comes out as one multi-picture file. Stills run one at a time
// on the stream's serial work queue under the stream lock; encoder set-ups for a new size run
// on a queue of their own.
#pragma once

#include "plugin/basic_stream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "encode/exif_writer.h"
#include "encode/jpeg_encoder_types.h"
#include "encode/multi_picture.h"
#include "plugin/image_stream_sizes.h"
#include "plugin/pixel/pixel.h"
#include "plugin/serial_worker.h"

class IVmqEncoder;

// The IUnknown (IMFMediaBuffer) sample attribute with the joined result of a multi-image
// batch. {AD101058-2C6D-4CAA-B51A-C540A7C93F8F}
inline constexpr GUID MF_ADVCI_MULTIPICTURE_DATA = {
    0xad101058, 0x2c6d, 0x4caa, {0xb5, 0x1a, 0xc5, 0x40, 0xa7, 0xc9, 0x3f, 0x8f}};
// {74BBC85C-C8BB-42DC-B586-DA17FFD35DCC}
inline constexpr GUID MFSampleExtension_PhotoThumbnail = {
    0x74bbc85c, 0xc8bb, 0x42dc, {0xb5, 0x86, 0xda, 0x17, 0xff, 0xd3, 0x5d, 0xcc}};
// {61AD5420-EBF8-4143-89AF-6BF25F672DEF}
inline constexpr GUID MFSampleExtension_PhotoThumbnailMediaType = {
    0x61ad5420, 0xebf8, 0x4143, {0x89, 0xaf, 0x6b, 0xf2, 0x5f, 0x67, 0x2d, 0xef}};
// {0F9DD6C6-6003-45D8-BD59-F1F53E3D04E8}
inline constexpr GUID MF_CAPTURE_METADATA_PHOTO_FRAME_FLASH = {
    0x0f9dd6c6, 0x6003, 0x45d8, {0xbd, 0x59, 0xf1, 0xf5, 0x3e, 0x3d, 0x04, 0xe8}};

// A batch holds at most this many stills.
constexpr uint32_t kMultiImageMaxCount = 5;

// Makes the stream's two encoders; the module's default opens the media SDK's JPEG encoder
// through the dispatcher. Tests install their own. Null: no encoder of that kind.
using JpegEncoderFactory = HRESULT (*)(IVmqEncoder** encoder);
void SetJpegEncoderFactory(JpegEncoderFactory factory);

// A JPEG type of this frame size: image major type, JPEG subtype, its frame size.
HRESULT CreateJpegMediaType(uint32_t width, uint32_t height, IMFMediaType** out);
// A sample with one memory buffer holding a copy of the bytes, current length size.
HRESULT CreateSampleFromBytes(const uint8_t* bytes, uint32_t size, IMFSample** out);
// MF_MT_FRAME_SIZE; both outputs untouched when the type has none.
void GetFrameSize(IMFMediaType* type, uint32_t* width, uint32_t* height);
// MF_CAPTURE_METADATA_PHOTO_FRAME_FLASH in the sample's capture metadata (made when absent).
HRESULT SetPhotoFrameFlash(IMFSample* sample, bool flash);

class CImageStream : public CBasicStream {
public:
    CImageStream(StreamOwner* owner, IMFTransform* deviceTransform, int pinIndex, DWORD streamId,
                 CAdvCIExtControl* control, uint32_t mode);
    ~CImageStream() override;

    HRESULT GetOutputAvailableType(DWORD index, IMFMediaType** out) override;
    HRESULT GetInputStreamInfo(MFT_INPUT_STREAM_INFO* info) override;
    HRESULT GetOutputStreamInfo(MFT_OUTPUT_STREAM_INFO* info) override;
    HRESULT SetInputType(IMFMediaType* type) override;
    HRESULT SetOutputType(IMFMediaType* type) override;
    HRESULT ProcessInput(DWORD streamId, IMFSample* sample, DWORD flags) override;
    void OnStartOfStream() override;

    // The still work item.
    HRESULT ProcessStill(IMFAsyncResult* result);
    // The encoder set-up work item.
    HRESULT OnEncoderConfigRequest(IMFAsyncResult* result);

    // ---- state, for tests
    bool JpegDisabled() const { return jpegDisabled_; }
    bool MainEncoderReady() const { return mainReady_; }
    bool ThumbnailEncoderReady() const { return thumbnailReady_; }
    JpegEncodeParams MainParams() const { return mainParams_; }
    JpegEncodeParams ThumbnailParams() const { return thumbnailParams_; }
    uint32_t ThumbnailScaleCode() const { return thumbnailScale_; }
    uint32_t StillSampleSize() const { return stillSampleSize_; }
    uint32_t EncoderInitCount() const { return encoderInits_; }
    // Waits until no encoder set-up is pending; false on time-out.
    bool WaitEncoderIdle(DWORD milliseconds);

private:
    // A still frame mapped for the encoder: the mapping lives as long as this object.
    struct MappedStill;

    HRESULT AddJpegOutputTypes();
    HRESULT InitEncoders(uint32_t width, uint32_t height);
    void CloseEncoders();

    HRESULT GetEncodeFrame(IMFSample* sample, MappedStill* still);
    HRESULT EncodeMainJpeg(const EncodeFrame& frame, const ExifBlock* exif, uint8_t** bytes, uint32_t* size);
    HRESULT EncodeThumbnailJpeg(const EncodeFrame& frame, uint8_t** bytes, uint32_t* size);
    HRESULT AttachPhotoThumbnail(IMFSample* output, IMFSample* source);
    HRESULT BuildPhotoThumbnail(const uint8_t* pixels, int32_t pitch, PixelBuffer extent, uint32_t scaleCode,
                                IMFMediaBuffer** buffer, IMFMediaType** type);
    HRESULT CollectMultiImage(IMFSample** result, IMFSample* current);
    void ClearMultiImage();
    void DumpStill(IMFSample* sample);
    void DumpBracket(const uint8_t* bytes, uint32_t length);
    void DumpPhotoThumbnail(const uint8_t* scan, uint32_t w, uint32_t h, int32_t pitch, PixelBuffer extent,
                            uint32_t effectiveCode);
    void CompleteMetadata(IMFSample* output, IMFSample* input, bool jpegResult, std::optional<FrameSlotLease>& lease,
                          const FrameKey* key, bool flash, const ExifBlob* exif);
    uint32_t StillFrameBytes() const;

    // ---- the still's steps, in the order ProcessStill takes them
    // A burst opens its batch with its first still.
    void BeginStillBatch(EngineServices* engine);
    // The still's 3A results from its ring slot and the EXIF items made of them; false without
    // a slot.
    bool ClaimStillExposure(FrameMetadataRing* ring, EngineServices* engine, const FrameKey* key, LONGLONG time,
                            bool flash, std::optional<FrameSlotLease>& lease, ExifWriterContext& exif,
                            StillExposureInfo& exposure);
    // The still as a JPEG, with its EXIF block (and thumbnail) when the items are there.
    HRESULT EncodeStill(IMFSample* frame, ExifWriterContext& exif, const StillExposureInfo& exposure, bool exifItems,
                        Microsoft::WRL::ComPtr<IMFSample>* output);
    // The finished still into the batch, or out with a have-output event.
    HRESULT DeliverStill(IMFSample* still, EngineServices* engine);

    // ---- the still queue: stills one at a time, in order
    AsyncCallback<CImageStream>* stillCallback_ = nullptr;
    SerialWorker stillWorker_;
    Microsoft::WRL::ComPtr<IMFAsyncResult> stillResult_;

    // ---- encoder set-up, on a queue of its own
    AsyncCallback<CImageStream>* configCallback_ = nullptr;
    SerialWorker configWorker_;
    Microsoft::WRL::ComPtr<IMFAsyncResult> configResult_;
    HANDLE encoderIdle_ = nullptr;
    HANDLE requestSlots_ = nullptr;
    Sync::CriticalSection requestLock_;
    std::vector<uint32_t> requests_;
    // Set-ups and stills both use the encoders; a set-up never waits for the stream lock.
    Sync::CriticalSection encoderLock_;
    bool shuttingDown_ = false;

    bool typesBuilt_ = false;
    bool mainReady_ = false;
    bool thumbnailReady_ = false;
    bool mainQueried_ = false;
    bool thumbnailQueried_ = false;
    std::unique_ptr<IVmqEncoder> mainEncoder_;
    std::unique_ptr<IVmqEncoder> thumbnailEncoder_;
    JpegEncodeParams mainParams_ = {};
    JpegEncodeParams thumbnailParams_ = {};
    uint32_t thumbnailScale_ = 0;
    uint32_t encoderInits_ = 0;
    uint32_t stillSampleSize_ = 0;
    int32_t stride_ = 0;

    // ---- multi-image batches
    bool multiImage_ = false;
    uint32_t imageCount_ = 0;
    uint32_t imageIndex_ = 0;
    Microsoft::WRL::ComPtr<IMFSample> collected_[kMultiImageMaxCount];
    MultiPictureTable pictures_ = {};

    // ---- sequences and dumps
    uint32_t sequencePosition_ = 0;
    uint32_t sequenceLength_ = 0;
    uint32_t photoThumbnailScale_ = 0;
    bool thumbnailDump_ = false;
    bool bracketDump_ = false;
    uint32_t dumpStill_ = 0;
    bool jpegDisabled_ = false;
};
