// The software Direct3D object: one adapter described by a DeviceConfig (caps, texture formats, display
// format), and the devices it creates. Reference counted; each of its devices holds one reference to it.
#pragma once

#include "d3d8/software_device.h"

namespace qv::d3d8 {

class Direct3D final : public IDirect3D8 {
public:
    explicit Direct3D(const DeviceConfig& config);

    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE device_type, D3DFORMAT adapter_format, DWORD usage,
                              D3DRESOURCETYPE resource_type, D3DFORMAT check_format) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE device_type, D3DCAPS8* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE device_type, HWND focus_window, DWORD behavior_flags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) override;

    const DeviceConfig& config() const { return config_; }
    bool can_create_texture(D3DFORMAT format) const;
    void display_mode(D3DDISPLAYMODE& mode) const;
    // The presentation CreateDevice and Reset set up: fills in what a zero leaves to the device (640 x 480, the
    // display format, one back buffer) and checks the rest against what it can draw into. D3D_OK or
    // D3DERR_INVALIDCALL.
    HRESULT complete_present_parameters(D3DPRESENT_PARAMETERS& params) const;

private:
    ~Direct3D() override = default;
    ULONG refs_ = 1;
    DeviceConfig config_;
};

}  // namespace qv::d3d8
