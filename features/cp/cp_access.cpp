#include "features/cp/cp_access.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "features/cp/firmware.h"

namespace Features {

namespace {

const wchar_t kLibraryName[] = L"libqv_cp64.dll";

template <typename Fn>
uint64_t Slot(Fn fn)
{
    return reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(fn));
}

uint64_t Pair(uint32_t first, uint32_t second)
{
    return uint64_t(first) | (uint64_t(second) << 32);
}

// The library from the folder of the module this code is in (never the search path, where
// anyone could put a library of that name); a module already loaded is kept.
HMODULE LoadCpModule()
{
    HMODULE module = nullptr;
    if (GetModuleHandleExW(0, kLibraryName, &module))
        return module;
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&LoadCpModule), &self))
        return nullptr;
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash == nullptr)
        return nullptr;
    *(slash + 1) = L'\0';
    if (wcslen(path) + wcslen(kLibraryName) >= MAX_PATH)
        return nullptr;
    wcscat(path, kLibraryName);
    return LoadLibraryExW(path, nullptr, 0);
}

uint16_t CurveEntry(float value)
{
    const double v = std::floor(double(value) * 255.0 + 0.5);
    if (!(v > 0))
        return 0;
    return v >= 65535.0 ? uint16_t(65535) : uint16_t(v);
}

}  // namespace

CAdvCICP::CAdvCICP(IKsControl* driver) : driver_(driver) {}

CAdvCICP::~CAdvCICP()
{
    // The library's objects go before the library itself.
    if (cpLibrary_ != nullptr) {
        if (hdrOpen_ != 0 && hdrSession_ != nullptr)
            cpLibrary_->closeHdrSession(hdrSession_);
        if (ullOpen_ != 0 && ullSession_ != nullptr)
            cpLibrary_->closeUllSession(ullSession_, 1, 1);
        if (vhdrOpen_ != 0 && vhdrSession_ != nullptr)
            cpLibrary_->closeVhdrSession(vhdrSession_);
        if (cpHandle_ != nullptr)
            cpLibrary_->deinit(cpHandle_);
    }
    cpHandle_ = nullptr;
    acc_.reset();
    if (module_ != nullptr)
        FreeLibrary(module_);
    module_ = nullptr;
    cpLibrary_ = nullptr;
    FreeCurves();
}

HRESULT CAdvCICP::LoadLibraryModule()
{
    HMODULE module = module_ != nullptr ? module_ : LoadCpModule();
    if (module == nullptr)
        return E_FAIL;
    auto get = reinterpret_cast<GetCpLibraryFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetCpLibrary")));
    const CpLibrary* library = get != nullptr ? get() : nullptr;
    if (library == nullptr) {
        if (module != module_)
            FreeLibrary(module);
        return E_FAIL;
    }
    module_ = module;
    cpLibrary_ = library;
    return S_OK;
}

void CAdvCICP::FillTable()
{
    std::memset(table_, 0, sizeof(table_));
    std::memset(reserved_, 0, sizeof(reserved_));
    bufferPair_[0] = Slot(&AccCallbacks::AllocBuffer);
    bufferPair_[1] = Slot(&AccCallbacks::FreeBuffer);
    uint32_t pairA[2] = {}, version[2] = {};
    acc_->Isp()->GetVersion(pairA, version);
    table_[0] = reinterpret_cast<uintptr_t>(acc_.get());
    table_[1] = Slot(&LoadFirmwareByName);
    table_[2] = Slot(&AccCallbacks::LoadProgram);
    table_[3] = Slot(&AccCallbacks::UnloadProgram);
    if (int32_t(version[0]) * 10 + int32_t(version[1]) > 10) {
        table_[4] = Slot(&AccCallbacks::DeviceAddress);
        table_[5] = Slot(&AccCallbacks::Validate);
        table_[6] = Slot(&AccCallbacks::Call9);
    }
    table_[7] = Slot(&AccCallbacks::Call10);
    table_[8] = Slot(&AccCallbacks::Call11);
    table_[9] = Slot(&AccCallbacks::Call12);
    table_[10] = Slot(&AccCallbacks::Call13);
    table_[11] = Pair(pairA[0], pairA[1]);
    table_[12] = Pair(version[0], version[1]);
    table_[13] = Slot(&AccCallbacks::Call14);
    table_[14] = Slot(&AccCallbacks::Call15);
    table_[15] = Slot(&AccCallbacks::LoadProgramWithMode);
}

HRESULT CAdvCICP::Load(uint32_t bufferThreshold, uint32_t withoutAcceleration)
{
    if (!acc_) {
        acc_.reset(new (std::nothrow) CAccAPI(driver_));
        if (!acc_)
            return E_OUTOFMEMORY;
    }
    if (cpLibrary_ == nullptr) {
        const HRESULT loaded = LoadLibraryModule();
        if (FAILED(loaded))
            return loaded;
    }
    const HRESULT hr = acc_->InitAPI(bufferThreshold);
    FillTable();
    // A handle made by an earlier Load stays: a second init would lose it.
    if (cpHandle_ == nullptr) {
        if (withoutAcceleration == 0)
            cpLibrary_->init(&cpHandle_, table_, reserved_, bufferPair_);
        else
            cpLibrary_->init(&cpHandle_, nullptr, nullptr, nullptr);
    }
    return hr;
}

void CAdvCICP::EndSharedWhenIdle()
{
    if (hdrOpen_ != 0 || ullOpen_ != 0 || vhdrOpen_ != 0)
        return;
    if (cpHandle_ != nullptr && cpLibrary_ != nullptr)
        cpLibrary_->deinit(cpHandle_);
    cpHandle_ = nullptr;
    if (acc_) {
        acc_->DeinitAPI();
        acc_->Reset();
    }
}

HRESULT CAdvCICP::OpenHdrSession(uint32_t width, uint32_t height, const qv_binary_data* tuning)
{
    if (hdrOpen_ != 0)
        return S_OK;
    HRESULT hr = Load(uint32_t(uint64_t(width) * height * 3 / 2), 1);
    if (SUCCEEDED(hr) && cpLibrary_->openHdrSession(&hdrSession_, cpHandle_, width, height, tuning, 0) == 0)
        hdrOpen_ = 1;
    else
        hr = E_FAIL;
    if (FAILED(hr))
        EndSharedWhenIdle();
    return hr;
}

HRESULT CAdvCICP::CloseHdrSession()
{
    int32_t result = 0;
    if (hdrOpen_ != 0) {
        if (hdrSession_ != nullptr && cpLibrary_ != nullptr)
            result = cpLibrary_->closeHdrSession(hdrSession_);
        hdrSession_ = nullptr;
        hdrOpen_ = 0;
        if (acc_)
            FreeFirmwareBlobs();
    }
    EndSharedWhenIdle();
    return result != 0 ? E_FAIL : S_OK;
}

void CAdvCICP::FreeCurves()
{
    std::free(curve0_);
    std::free(curve1_);
    std::free(curve2_);
    curve0_ = curve1_ = curve2_ = nullptr;
    curveCapacity_ = 0;
}

HRESULT CAdvCICP::ConvertCurves(const qv_oxa_gbce_results* curves)
{
    if (curves == nullptr)
        return E_POINTER;
    const uint32_t length = curves->gamma_lut_size;
    if (length == 0) {
        FreeCurves();
        return E_INVALIDARG;
    }
    if (curves->r_gamma_lut == nullptr || curves->g_gamma_lut == nullptr || curves->b_gamma_lut == nullptr)
        return E_POINTER;
    if (length > curveCapacity_) {
        FreeCurves();
        curve0_ = static_cast<uint16_t*>(std::malloc(size_t(length) * 2));
        curve1_ = static_cast<uint16_t*>(std::malloc(size_t(length) * 2));
        curve2_ = static_cast<uint16_t*>(std::malloc(size_t(length) * 2));
        if (curve0_ == nullptr || curve1_ == nullptr || curve2_ == nullptr) {
            FreeCurves();
            return E_POINTER;
        }
        curveCapacity_ = length;
    }
    for (uint32_t i = 0; i < length; ++i) {
        curve0_[i] = CurveEntry(curves->r_gamma_lut[i]);
        curve1_[i] = CurveEntry(curves->g_gamma_lut[i]);
        curve2_[i] = CurveEntry(curves->b_gamma_lut[i]);
    }
    return S_OK;
}

HRESULT CAdvCICP::HdrMerge(CpFrameSet* input, CpFrameSet* output, const qv_oxa_gbce_results* curves)
{
    if (input == nullptr || output == nullptr)
        return E_POINTER;
    const HRESULT hr = ConvertCurves(curves);
    if (FAILED(hr))
        return hr;
    if (hdrOpen_ == 0 || cpLibrary_ == nullptr)
        return E_FAIL;
    const CpToneCurves block = {curve0_, curve1_, curve2_, curves->gamma_lut_size, 0};
    return cpLibrary_->hdrMerge(hdrSession_, output->frames, output->small, input->frames, input->small, input->count,
                                &block) == 0
               ? S_OK
               : E_FAIL;
}

HRESULT CAdvCICP::OpenUllSession(uint32_t width, uint32_t height, const qv_binary_data* tuning,
                                 uint32_t withoutAcceleration)
{
    if (ullOpen_ != 0)
        return S_OK;
    HRESULT hr = Load(uint32_t(uint64_t(width) * height * 3 / 2), withoutAcceleration);
    const uint32_t accelerated = withoutAcceleration == 0 ? 1 : 0;
    if (SUCCEEDED(hr) && cpLibrary_->openUllSession(&ullSession_, cpHandle_, width, height, tuning, accelerated) == 0) {
        if (accelerated != 0 && cpLibrary_->prepareAcceleration(cpHandle_) != 0) {
            cpLibrary_->closeUllSession(ullSession_, 0, 0);
            ullSession_ = nullptr;
            hr = E_FAIL;
        } else {
            ullOpen_ = 1;
        }
    } else {
        hr = E_FAIL;
    }
    if (FAILED(hr))
        EndSharedWhenIdle();
    return hr;
}

HRESULT CAdvCICP::CloseUllSession(uint32_t a, uint32_t b)
{
    int32_t result = 0;
    if (ullOpen_ != 0) {
        if (ullSession_ != nullptr && cpLibrary_ != nullptr) {
            result = cpLibrary_->closeUllSession(ullSession_, a, b);
            if (a == 0)
                result = cpLibrary_->releaseAcceleration(cpHandle_);
        }
        ullSession_ = nullptr;
        ullOpen_ = 0;
        if (acc_)
            FreeFirmwareBlobs();
    }
    EndSharedWhenIdle();
    return result != 0 ? E_FAIL : S_OK;
}

HRESULT CAdvCICP::UllMerge(CpFrameSet* input, CpFrameSet* output, const uint32_t (&parameters)[7])
{
    if (input == nullptr || output == nullptr)
        return E_POINTER;
    std::memcpy(ull_.exposure, parameters, sizeof(ull_.exposure));
    ull_.zero = 0;
    ull_.one = 1;
    if (ullOpen_ == 0 || cpLibrary_ == nullptr)
        return E_FAIL;
    return cpLibrary_->ullMerge(ullSession_, output->frames, output->small, input->frames, input->small, input->count,
                                &ull_) == 0
               ? S_OK
               : E_FAIL;
}

HRESULT CAdvCICP::VhdrInit(uint32_t width, uint32_t height)
{
    Load(uint32_t(uint64_t(width) * height * 3 / 2), 1);
    vhdrSession_ = nullptr;
    if (cpLibrary_ != nullptr && cpLibrary_->openVhdrSession(&vhdrSession_, cpHandle_, width, height, 0, 5) == 0) {
        vhdrOpen_ = 1;
        return S_OK;
    }
    EndSharedWhenIdle();
    return E_FAIL;
}

HRESULT CAdvCICP::VhdrCompose(CpFrameDescriptor* output, const CpFrameDescriptor* inputs, const void* configuration)
{
    if (output == nullptr || inputs == nullptr)
        return E_POINTER;
    if (vhdrOpen_ == 0 || cpLibrary_ == nullptr)
        return E_FAIL;
    return cpLibrary_->vhdrCompose(vhdrSession_, output, inputs, configuration) == 0 ? S_OK : E_FAIL;
}

HRESULT CAdvCICP::VhdrDeinit()
{
    vhdrOpen_ = 0;
    int32_t result = 0;
    if (vhdrSession_ != nullptr && cpLibrary_ != nullptr)
        result = cpLibrary_->closeVhdrSession(vhdrSession_);
    vhdrSession_ = nullptr;
    if (result != 0)
        return E_FAIL;
    EndSharedWhenIdle();
    return S_OK;
}

}  // namespace Features
