// The Direct3D 11 device with video support that the encoder and the VPP make for themselves
// when they are given none.
#pragma once

#include <windows.h>
#include <d3d11.h>

// Makes a hardware device at feature level 11_1, or else 9_3, that offers ID3D11VideoDevice,
// registers it with a DXGI device manager and switches on its multithread protection. The
// caller owns the one reference handed out.
HRESULT CreateD3D11VideoDevice(ID3D11Device** device);

// Releases a device the caller made with CreateD3D11VideoDevice and clears the holder.
void ReleaseD3D11VideoDevice(ID3D11Device** holder);

// The function that makes the devices (null restores D3D11CreateDevice). The module installs
// the one that stands in where the platform's devices offer no video; tests install their own.
void SetD3D11DeviceFactory(PFN_D3D11_CREATE_DEVICE factory);
