// Frames in video memory: Direct3D 11 textures (or one texture array per allocation), a staging
// texture per allocation for CPU access, and small integer memory ids (1, 2, ...). Every
// operation that takes a memory id also takes a tagged id (frame_allocator.h), whose lock mode
// says whether a lock fetches the frame and whether its unlock writes it back.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <list>
#include <vector>

#include "encode/frame_allocator.h"

class D3D11AllocatorParams : public vmqAllocatorParams {
public:
    D3D11AllocatorParams() = default;
    D3D11AllocatorParams(ID3D11Device* d, uint8_t single) : device(d), singleTexture(single) {}

    ID3D11Device* device = nullptr;  // not counted
    uint8_t singleTexture = 0;       // 1: the frames of one request are the slices of one array
};

class D3D11FrameAllocator : public BaseFrameAllocator {
public:
    D3D11FrameAllocator() = default;
    ~D3D11FrameAllocator() override;

    vmqStatus Init(vmqAllocatorParams* params) override;
    vmqStatus Close() override;
    vmqStatus MapFrame(vmqMemId mid, vmqFrameData* data) override;
    vmqStatus UnmapFrame(vmqMemId mid, vmqFrameData* data) override;
    vmqStatus GetFrameHandle(vmqMemId mid, vmqHDLPair* handle) override;
    vmqStatus ValidateRequestType(const vmqFrameAllocRequest* request) override;
    vmqStatus FreeResponseMemory(vmqFrameAllocResponse* response) override;
    vmqStatus AllocateResponseMemory(vmqFrameAllocRequest* request, vmqFrameAllocResponse* response) override;
    virtual ID3D11Device* GetD3D11Device();

private:
    // One allocation: its run of ids, its textures (or the one buffer of a P8 request) and the
    // staging texture its frames are mapped through.
    struct TextureResource {
        std::vector<vmqMemId> ids;
        std::vector<Microsoft::WRL::ComPtr<ID3D11Resource>> textures;
        Microsoft::WRL::ComPtr<ID3D11Texture2D> staging;
        bool live = false;
        uint64_t mappedId = 0;  // the frame mapped now, 0 for none
    };
    struct Frame {
        TextureResource* resource;
        uint64_t id;
        ID3D11Resource* texture;
        UINT subresource;
        uint8_t mode;
    };

    // The frame of an id or tagged id, when it is live and has a texture.
    bool FindFrame(vmqMemId mid, Frame* frame);
    void ReleaseAll();

    D3D11AllocatorParams params_;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context_;
    std::list<TextureResource> resources_;
    std::vector<TextureResource*> idTable_;  // entry k belongs to id k + 1
};
