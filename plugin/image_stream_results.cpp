// What a still brings besides its main image: the EXIF thumbnail, the photo thumbnail handed to
// the application, the joined result of a multi-image batch, and the debug dumps. All of it
// runs inside the still work item, under the stream lock.
#include <mferror.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "encode/jpeg_encoder.h"
#include "encode/jpeg_markers.h"
#include "engine/ext_control.h"
#include "base/camera_defs.h"
#include "plugin/frame_mapping.h"
#include "plugin/image_stream.h"
#include "plugin/pixel/pixel.h"
#include "base/trace.h"

using Microsoft::WRL::ComPtr;

namespace {

// Turns a format code into the file extension of a dump. The code indexes the table directly, so
// the order of the names matters, and a code past the end gets the first name. The returned
// pointer refers to static storage, so the caller must not free it.
const wchar_t* FormatName(uint32_t code)
{
    static const char* const kNames[] = {"FormatUnknown", "RGB565", "ARGB", "YV12", "NV12", "YUV420", "YUY2",
                                         "JPG",           "UYVY",   "BG10", "RG10", "GR10", "GB10",   "BG08",
                                         "RG08",          "GR08",   "GB08", "QVNV", "ISYS", "YYUV"};
    static wchar_t wide[sizeof(kNames) / sizeof(kNames[0])][16] = {};
    if (code >= sizeof(kNames) / sizeof(kNames[0]))
        code = 0;
    // Each name is widened once, on first use; an empty first character marks a slot not yet
    // filled. A name must fit 16 characters with its terminator.
    if (wide[code][0] == 0)
        MultiByteToWideChar(CP_ACP, 0, kNames[code], -1, wide[code], 16);
    return wide[code];
}

}  // namespace

// ---- EXIF thumbnail

HRESULT CImageStream::EncodeThumbnailJpeg(const EncodeFrame& frame, uint8_t** bytes, uint32_t* size)
{
    // Shrinks the still with the downscaler, then feeds the small NV12 frame to the thumbnail
    // encoder. Both outputs are cleared once the arguments pass, so a later failure in the layout
    // or scaling steps leaves null and zero.
    if (!thumbnailEncoder_ || bytes == nullptr || size == nullptr || frame.pixels == nullptr)
        return E_FAIL;
    *bytes = nullptr;
    *size = 0;
    const uint32_t tw = thumbnailParams_.width;
    const uint32_t th = thumbnailParams_.height;
    // A pitch of zero means rows without padding.
    const uint32_t pitch = frame.pitch != 0 ? frame.pitch : frame.width;
    const uint64_t lumaBytes = static_cast<uint64_t>(pitch) * frame.height;

    // The kernel finds the chroma right after the frame's rows; a texture copy puts it after
    // its own aligned height, so such a frame is first laid out as the kernel reads it.
    const uint8_t* source = frame.pixels;
    uint64_t sourceSize = frame.size;
    std::vector<uint8_t> packed;
    // With a pitch of 1920 and 1080 rows the luma takes 2,073,600 bytes; a copy aligned to 1088
    // rows has its chroma at 2,088,960 and is repacked. An offset of zero, or one equal to the
    // luma size, uses the frame in place.
    if (frame.chromaOffset != 0 && frame.chromaOffset != lumaBytes) {
        // Chroma rows round up, so an odd height keeps its last half row: 5 luma rows carry 3
        // chroma rows.
        const uint64_t chromaBytes = static_cast<uint64_t>(pitch) * ((frame.height + 1) / 2);
        if (frame.chromaOffset + chromaBytes > frame.size)
            return E_FAIL;
        try {
            packed.resize(lumaBytes + chromaBytes);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        std::memcpy(packed.data(), frame.pixels, lumaBytes);
        std::memcpy(packed.data() + lumaBytes, frame.pixels + frame.chromaOffset, chromaBytes);
        source = packed.data();
        sourceSize = packed.size();
    }

    std::vector<uint8_t> thumbnail;
    try {
        // NV12 needs 1.5 bytes per pixel and the scratch has 2: a 160 x 90 thumbnail fills 21,600
        // of 28,800 bytes.
        thumbnail.resize(static_cast<size_t>(2) * tw * th);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    DownscaleRequest request = {};
    request.format = kDownscaleNv12;
    // The scale code and the encoder's thumbnail size are held separately but must describe the
    // same reduction; the size comparison after the scaling catches a mismatch.
    request.factorCode = thumbnailScale_;
    request.source = source;
    request.destination = thumbnail.data();
    request.width = frame.width;
    request.height = frame.height;
    request.pitch = static_cast<int32_t>(pitch);
    request.sourceBuffer = {source, static_cast<size_t>(sourceSize)};
    request.destinationSize = thumbnail.size();
    DownscaleContext context = {};
    HRESULT hr = DownscaleFrame(request, &context);
    if (FAILED(hr))
        return hr;
    // The encoder reads the packed result at the thumbnail's own even width.
    if (context.outputWidth != tw || context.outputHeight != th)
        return E_FAIL;
    // Luma and chroma lie back to back at pitch tw, so for 160 x 90 the size is 21,600 and the
    // chroma starts at 14,400.
    const EncodeFrame small = {thumbnail.data(), tw * th * 3 / 2, static_cast<uint16_t>(tw), static_cast<uint16_t>(th),
                               tw, tw * th};
    if (thumbnailEncoder_->Encode(&small) != VMQ_ERR_NONE)
        return E_FAIL;
    // A failed fetch gives the encoder task back here. On success the task is not released in this
    // method, so that step is left to the code that takes the bytes.
    if (thumbnailEncoder_->GetBitstream(bytes, size) != VMQ_ERR_NONE) {
        Trace::Write(Trace::kError, 0, "image stream: thumbnail bitstream");
        thumbnailEncoder_->ReleaseTask();
        return E_FAIL;
    }
    return S_OK;
}

// ---- photo thumbnail

HRESULT CImageStream::AttachPhotoThumbnail(IMFSample* output, IMFSample* source)
{
    // Hangs a small NV12 copy of the source on the output as two sample attributes, the buffer and
    // its media type. The source is the uncompressed frame, read in the stream's output size and
    // format.
    if (output == nullptr || source == nullptr || control_ == nullptr)
        return E_POINTER;
    uint32_t code = 0;
    HRESULT hr = control_->GetThumbnailScale(&code);
    // Scale code 0 means no thumbnail is wanted: the method returns success and the output stays
    // as it was.
    if (FAILED(hr) || code == 0)
        return hr;
    if (code != photoThumbnailScale_)
        photoThumbnailScale_ = code;

    ComPtr<IMFMediaBuffer> buffer;
    hr = source->GetBufferByIndex(0, &buffer);
    if (FAILED(hr))
        return hr;
    const bool yuy2 = outputFormat_ == StreamFormat_YUY2;
    const uint32_t rowBytes = yuy2 ? outputWidth_ * 2 : outputWidth_;
    // YUY2 packs 2 bytes per pixel into the picture's rows; the other case is NV12, whose
    // half-height chroma follows as more rows. At 1920 x 1080 that is 1080 rows of 3840 bytes
    // against 1620 rows of 1920.
    const uint32_t rows = yuy2 ? outputHeight_ : outputHeight_ + outputHeight_ / 2;
    // The scan line and extent passed on below point into this mapping, so it has to stay in scope
    // until the thumbnail is built.
    FrameMapping mapping(buffer.Get());
    hr = mapping.Lock(stride_, outputHeight_, rowBytes, rows);
    if (FAILED(hr))
        return hr;
    ComPtr<IMFMediaBuffer> thumbnail;
    ComPtr<IMFMediaType> type;
    hr = BuildPhotoThumbnail(mapping.ScanLine0(), mapping.Pitch(), mapping.Extent(), code, &thumbnail, &type);
    if (SUCCEEDED(hr) && thumbnail && type) {
        // The type is attached only after the buffer was, so this method never adds a type without
        // its pixels.
        hr = output->SetUnknown(MFSampleExtension_PhotoThumbnail, thumbnail.Get());
        Trace::Write(Trace::kVerbose, 0, "image stream: photo thumbnail 0x%08lx", static_cast<unsigned long>(hr));
        if (SUCCEEDED(hr))
            hr = output->SetUnknown(MFSampleExtension_PhotoThumbnailMediaType, type.Get());
        Trace::Write(Trace::kVerbose, 0, "image stream: photo thumbnail type 0x%08lx", static_cast<unsigned long>(hr));
    }
    return hr;
}

// Scales in the source's own format into a scratch buffer, then copies or converts to an NV12
// media buffer. Converting YUY2 after the scaling touches only the small picture. Both outputs
// stay null unless everything succeeded.
HRESULT CImageStream::BuildPhotoThumbnail(const uint8_t* pixels, int32_t pitch, PixelBuffer extent, uint32_t scaleCode,
                                          IMFMediaBuffer** buffer, IMFMediaType** type)
{
    *buffer = nullptr;
    *type = nullptr;
    PhotoThumbnailSize size = {};
    if (!ChoosePhotoThumbnailSize(scaleCode, outputWidth_, outputHeight_, &size))
        return E_INVALIDARG;
    const uint32_t w = size.width;
    const uint32_t h = size.height;
    const bool yuy2 = outputFormat_ == StreamFormat_YUY2;
    std::vector<uint8_t> small;
    try {
        // Two bytes per pixel is exactly what YUY2 needs and more than NV12's 1.5, so one size
        // serves both formats.
        small.resize(static_cast<size_t>(2) * w * h);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    DownscaleRequest request = {};
    request.format = yuy2 ? kDownscaleYuy2 : kDownscaleNv12;
    // The effective code, not the driver's, belongs to the chosen size: driver code 8 on a 720-row
    // frame becomes effective code 4, a reduction by 8.
    request.factorCode = size.effectiveCode;
    request.source = pixels;
    request.destination = small.data();
    request.width = outputWidth_;
    request.height = outputHeight_;
    request.pitch = pitch;
    request.sourceBuffer = extent;
    request.destinationSize = small.size();
    DownscaleContext context = {};
    HRESULT hr = DownscaleFrame(request, &context);
    if (FAILED(hr))
        return hr;
    // The copy below steps through the scratch at w or 2 * w bytes per row, so a different scaled
    // size would shear the picture.
    if (context.outputWidth != w || context.outputHeight != h)
        return E_FAIL;

    ComPtr<IMFMediaBuffer> out;
    // The media buffer picks its own pitch, often wider than w, which is why the rows are copied
    // one at a time.
    hr = MFCreate2DMediaBuffer(w, h, kFourCCNV12, FALSE, &out);
    ComPtr<IMF2DBuffer2> out2d;
    if (SUCCEEDED(hr))
        hr = out.As(&out2d);
    if (FAILED(hr))
        return hr;
    BYTE* scan = nullptr;
    LONG outPitch = 0;
    BYTE* start = nullptr;
    DWORD length = 0;
    // From here on errors go into hr instead of returning, so that every path reaches Unlock2D.
    hr = out2d->Lock2DSize(MF2DBuffer_LockFlags_Write, &scan, &outPitch, &start, &length);
    if (FAILED(hr))
        return hr;
    const PixelBuffer outExtent = {start, length};
    const uint32_t rows = h + h / 2;
    // The whole destination, luma and chroma rows, is checked against the locked range before
    // anything is written.
    if (!RowsInsideBuffer(outExtent, scan, outPitch, rows, w)) {
        hr = MF_E_BUFFERTOOSMALL;
    } else if (yuy2) {
        hr = ConvertYuy2ToNv12(scan, outPitch, small.data(), static_cast<int32_t>(2 * w), w, h, outExtent,
                               {small.data(), small.size()});
    } else {
        // One loop covers both planes: rows 0 to h - 1 are luma, rows h to h + h / 2 - 1 are
        // chroma at the same pitch. For h = 90 that is 135 rows.
        for (uint32_t r = 0; r < rows; ++r)
            std::memcpy(RowAt(scan, outPitch, r), small.data() + static_cast<size_t>(r) * w, w);
    }
    // The dump reads through the locked pointer, so it has to come before the unlock.
    if (SUCCEEDED(hr) && thumbnailDump_)
        DumpPhotoThumbnail(scan, w, h, outPitch, outExtent, size.effectiveCode);
    out2d->Unlock2D();
    if (FAILED(hr))
        return hr;

    // The type is completed before either output is set, so the caller gets both objects or
    // neither.
    ComPtr<IMFMediaType> media;
    hr = MFCreateMediaType(&media);
    if (SUCCEEDED(hr))
        hr = media->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr))
        hr = media->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    if (SUCCEEDED(hr))
        hr = MFSetAttributeSize(media.Get(), MF_MT_FRAME_SIZE, w, h);
    if (FAILED(hr))
        return hr;
    *buffer = out.Detach();
    *type = media.Detach();
    return S_OK;
}

// ---- multi-image batches

void CImageStream::ClearMultiImage()
{
    // Drops the held stills and restarts the batch at its first slot. The batch length in
    // imageCount_ is left alone.
    for (ComPtr<IMFSample>& sample : collected_)
        sample.Reset();
    pictures_ = {};
    imageIndex_ = 0;
}

// Stores one still per call and answers MF_E_TRANSFORM_NEED_MORE_INPUT until the batch is full.
// The last call joins all the pictures and returns the sample that carries the result. A missing
// still, a batch length outside 1 to 5 or an already full batch gives E_UNEXPECTED.
HRESULT CImageStream::CollectMultiImage(IMFSample** result, IMFSample* current)
{
    *result = nullptr;
    if (current == nullptr || imageCount_ == 0 || imageCount_ > kMultiImageMaxCount || imageIndex_ >= imageCount_)
        return E_UNEXPECTED;
    collected_[imageIndex_] = current;
    ++imageIndex_;
    Trace::Write(Trace::kInfo, 0, "image stream: batch image %u of %u", imageIndex_, imageCount_);
    if (imageIndex_ < imageCount_)
        return MF_E_TRANSFORM_NEED_MORE_INPUT;

    const uint32_t count = imageCount_;
    const bool jpeg = outputFormat_ == StreamFormat_JPEG;
    ComPtr<IMFMediaBuffer> buffers[kMultiImageMaxCount];
    bool locked[kMultiImageMaxCount] = {};
    // The table holds raw pointers into the locked buffers, so it is filled after locking and
    // cleared again once they are unlocked.
    pictures_ = {};
    pictures_.count = static_cast<int32_t>(count);
    pictures_.width = static_cast<int32_t>(outputWidth_);
    pictures_.height = static_cast<int32_t>(outputHeight_);
    uint64_t total = 0;
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < count && SUCCEEDED(hr); ++i) {
        hr = collected_[i]->GetBufferByIndex(0, &buffers[i]);
        BYTE* data = nullptr;
        DWORD length = 0;
        if (SUCCEEDED(hr))
            hr = buffers[i]->Lock(&data, nullptr, &length);
        if (FAILED(hr))
            break;
        // Recorded before the length check, so that a buffer rejected for its length is still
        // unlocked below.
        locked[i] = true;
        // The table keeps sizes as signed 32-bit values, which sets the upper limit; an empty
        // picture fails the join too.
        if (length == 0 || length > 0x7FFFFFFF) {
            hr = E_FAIL;
            break;
        }
        pictures_.entries[i].bytes = data;
        pictures_.entries[i].size = static_cast<int32_t>(length);
        // Only the first picture of a JPEG batch gets an insertion offset, taken from the end of
        // its APP1 segment; the other entries keep zero.
        if (i == 0 && jpeg)
            pictures_.entries[i].insertion_offset = FindJpegMarkerEnd(data, length, kJpegMarkerApp1);
        total += length;
        if (bracketDump_)
            DumpBracket(data, length);
    }

    ComPtr<IMFMediaBuffer> joined;
    if (SUCCEEDED(hr)) {
        // The sum is kept in 64 bits because five large pictures can exceed 32 bits; a total
        // beyond MAXDWORD is refused rather than cut short.
        const uint64_t capacity = total + kMultiPictureWorkArea;
        hr = capacity > MAXDWORD ? E_OUTOFMEMORY : MFCreateMemoryBuffer(static_cast<DWORD>(capacity), &joined);
        BYTE* out = nullptr;
        if (SUCCEEDED(hr))
            hr = joined->Lock(&out, nullptr, nullptr);
        if (SUCCEEDED(hr)) {
            uint32_t length = 0;
            if (jpeg) {
                hr = BuildMultiPictureJpeg(&pictures_, out, static_cast<uint32_t>(capacity), &length);
            } else {
                // Uncompressed frames are laid end to end in the order they arrived, with no
                // header between them.
                for (uint32_t i = 0; i < count; ++i) {
                    std::memcpy(out + length, pictures_.entries[i].bytes, pictures_.entries[i].size);
                    length += static_cast<uint32_t>(pictures_.entries[i].size);
                }
            }
            joined->Unlock();
            if (SUCCEEDED(hr))
                hr = joined->SetCurrentLength(length);
        }
    }
    // Unlocking waits until the join is done, since the join reads the pictures in place. After an
    // early failure only the buffers marked as locked are released.
    for (uint32_t i = 0; i < count; ++i)
        if (locked[i])
            buffers[i]->Unlock();
    pictures_ = {};

    // The middle still carries the result: index 1 of 3, index 2 of 5, and for an even count the
    // later of the two middle ones.
    ComPtr<IMFSample> carrier = collected_[count / 2];
    if (SUCCEEDED(hr))
        hr = carrier->SetUnknown(MF_ADVCI_MULTIPICTURE_DATA, joined.Get());
    Trace::Write(SUCCEEDED(hr) ? Trace::kInfo : Trace::kError, 0, "image stream: batch of %u, %llu bytes, 0x%08lx",
                 count, static_cast<unsigned long long>(total), static_cast<unsigned long>(hr));
    // The next still starts a new batch. The slots keep their samples until they are overwritten
    // or ClearMultiImage runs.
    imageIndex_ = 0;
    // A join that failed still delivers the carrier, without the joined file.
    *result = carrier.Detach();
    return S_OK;
}

// ---- dumps

void CImageStream::DumpStill(IMFSample* sample)
{
    // Dumping is best effort: each failure just ends it, and the still goes on unaffected.
    ComPtr<IMFMediaBuffer> buffer;
    if (FAILED(sample->GetBufferByIndex(0, &buffer)))
        return;
    const bool yuy2 = outputFormat_ == StreamFormat_YUY2;
    const uint32_t rowBytes = yuy2 ? outputWidth_ * 2 : outputWidth_;
    const uint32_t rows = yuy2 ? outputHeight_ : outputHeight_ + outputHeight_ / 2;
    if (rowBytes == 0 || rows == 0)
        return;
    // Row by row in the buffer's own layout: a bottom-up or padded frame never takes the
    // writer outside the buffer.
    FrameMapping mapping(buffer.Get());
    if (FAILED(mapping.Lock(stride_, outputHeight_, rowBytes, rows)) || FAILED(CreateDumpFolder()))
        return;
    const std::filesystem::path path =
        FrameDumpPath(L"Still", outputWidth_, outputHeight_, TakeDumpNumber(), yuy2 ? L"yuy2" : L"nv12");
    if (!path.empty())
        WriteFrameToFile(path.c_str(), mapping.ScanLine0(), mapping.Pitch(), rowBytes, rows, mapping.Extent());
}

// Called while the picture's buffer is locked for the join, because bytes points into that buffer.
// Each picture of the batch gets its own numbered file.
void CImageStream::DumpBracket(const uint8_t* bytes, uint32_t length)
{
    if (FAILED(CreateDumpFolder()))
        return;
    const std::filesystem::path path =
        FrameDumpPath(L"Bracket", outputWidth_, outputHeight_, TakeDumpNumber(), FormatName(outputFormat_));
    if (!path.empty())
        WriteBufferToFile(path.c_str(), bytes, length);
}

void CImageStream::DumpPhotoThumbnail(const uint8_t* scan, uint32_t w, uint32_t h, int32_t pitch, PixelBuffer extent,
                                      uint32_t effectiveCode)
{
    if (FAILED(CreateDumpFolder()))
        return;
    wchar_t name[64];
    // Twice the effective code is the linear reduction, so code 4 gives a name with x8, one eighth
    // of the width and height.
    std::swprintf(name, 64, L"Thumbnailx%lu_%04u.nv12", static_cast<unsigned long>(2 * effectiveCode),
                  TakeDumpNumber());
    const std::filesystem::path path = DumpFilePath(name);
    if (!path.empty())
        WriteFrameToFile(path.c_str(), scan, pitch, w, h + h / 2, extent);
}
