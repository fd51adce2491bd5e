// Device-stream attributes of the camera pipeline that mingw-w64's headers lack, from their
// public values. The pipeline writes them into the store of the device stream that a pin's
// transform is connected to (MFT_CONNECTED_STREAM_ATTRIBUTE).
#pragma once

#include <windows.h>

// GUID: the pin category (PINNAME_*). {2939E7B8-A62E-4579-B674-D4073DFABBBA}
inline constexpr GUID MF_DEVICESTREAM_STREAM_CATEGORY = {
    0x2939e7b8, 0xa62e, 0x4579, {0xb6, 0x74, 0xd4, 0x07, 0x3d, 0xfa, 0xbb, 0xba}};
// UINT32: the device stream's id. {11BD5120-D124-446B-88E6-17060257FFF9}
inline constexpr GUID MF_DEVICESTREAM_STREAM_ID = {
    0x11bd5120, 0xd124, 0x446b, {0x88, 0xe6, 0x17, 0x06, 0x02, 0x57, 0xff, 0xf9}};
// IUnknown (IMFTransform): the device transform behind the stream.
// {37F9375C-E664-4EA4-AAE4-CB6D1DACA1F4}
inline constexpr GUID MF_DEVICESTREAM_EXTENSION_PLUGIN_CONNECTION_POINT = {
    0x37f9375c, 0xe664, 0x4ea4, {0xaa, 0xe4, 0xcb, 0x6d, 0x1d, 0xac, 0xa1, 0xf4}};
// GUID: the class of the transform the pipeline puts behind the stream.
// {048E6558-60C4-4173-BD5B-6A3CA2896AEE}
inline constexpr GUID MF_DEVICESTREAM_EXTENSION_PLUGIN_CLSID = {
    0x048e6558, 0x60c4, 0x4173, {0xbd, 0x5b, 0x6a, 0x3c, 0xa2, 0x89, 0x6a, 0xee}};
