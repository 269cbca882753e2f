// A device for tests that draws nothing and records every call it receives, in order, with the vertices of each
// DrawPrimitiveUP copied out; Present can be told to fail. Lives on the stack; reference counting is a no-op.
#pragma once

#include <cstring>
#include <vector>

#include "d3d8/types.h"
#include "world/scene.h"

// Stands in for the graphics device so that a test can run drawing code and then inspect what it
// asked for. The overrides worth checking go through record(), which appends an entry to calls and
// hands it back to be filled in; a test then walks that vector or uses count(). State is written
// down but not kept in readable form, so the state getters fail. Entries accumulate across draws
// because nothing here clears them. The two free functions work out positions and winding from
// recorded matrices and vertices.
enum class Call {
    Clear, BeginScene, EndScene, Present, Reset, SetTransform, SetRenderState, SetTextureStageState, SetTexture,
    SetVertexShader, DrawPrimitiveUP, Other
};

// One logged call, with a, b and c read according to call: DrawPrimitiveUP stores type, count and
// stride there, Clear stores flags and colour. Fields that a call does not use keep their
// defaults.
struct RecordedCall {
    Call call = Call::Other;
    DWORD a = 0;  // state, stage, flags, primitive type or handle
    DWORD b = 0;  // value, primitive count, stage-state type
    DWORD c = 0;  // texture-stage value
    D3DMATRIX matrix{};
    // Borrowed pointer: no reference is taken, so it serves for comparison and must not be assumed
    // to outlive the texture.
    IDirect3DBaseTexture8* texture = nullptr;
    // Held by value because the caller's array need only exist during the draw call.
    std::vector<SceneVertex> vertices;
};

// A texture that only stands for its slot in the table.
class FakeTexture : public IDirect3DTexture8 {
public:
    ULONG AddRef() override { return 1; }
    // The comma operator bumps the counter and then yields 0. Nothing is deleted, so a test can
    // read released afterwards.
    ULONG Release() override { return ++released, 0; }
    // The out pointer is cleared before the failure is returned, so it must not be null.
    HRESULT GetDevice(IDirect3DDevice8** device) override { return *device = nullptr, D3DERR_INVALIDCALL; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return 1; }
    HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetSurfaceLevel(UINT, IDirect3DSurface8**) override { return D3DERR_INVALIDCALL; }
    HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect(UINT) override { return D3DERR_INVALIDCALL; }
    int released = 0;
};

constexpr float IDENTITY_MATRIX[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Point p (row vector) through m.
inline Vector3 transform_point(const D3DMATRIX& m, float x, float y, float z)
{
    // Translation sits in row 3, so an offset of 5 in m[3][0] carries (1, 2, 3) to (6, 2, 3). No w
    // is computed or divided by, which limits this to affine matrices and excludes projections.
    return Vector3(x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                   x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                   x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]);
}

// True when triangle (p0, p1, p2) is clockwise as seen from eye, i.e. passes counter-clockwise culling in a
// left-handed view: the normal (p1 - p0) x (p2 - p0) points away from the eye.
inline bool clockwise_from(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& eye)
{
    const double ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
    const double bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
    const double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    // With the eye at the origin, (0, 0, 1), (0, 1, 1), (1, 0, 1) have the normal (0, 0, -1); the
    // sum is -1, hence true. Swapping two corners flips the sign. An edge-on or degenerate
    // triangle gives 0 and counts as false.
    return nx * (p0.x - eye.x) + ny * (p0.y - eye.y) + nz * (p0.z - eye.z) < 0;
}

class RecordingDevice : public IDirect3DDevice8 {
public:
    std::vector<RecordedCall> calls;
    // Returned after the call has been logged, so a failed Present still shows up in calls.
    HRESULT present_result = D3D_OK;
    int released = 0;
    bool record_calls = true;  // off: a null device for long runs

    ULONG AddRef() override { return 1; }
    ULONG Release() override { return ++released, 0; }
    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    HRESULT GetDirect3D(IDirect3D8** d3d) override { return *d3d = nullptr, D3DERR_INVALIDCALL; }
    // Succeeds with zeroed capabilities, so code that tests a capability bit sees it as absent.
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override { return *caps = D3DCAPS8{}, D3D_OK; }
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override { return *mode = D3DDISPLAYMODE{}, D3D_OK; }
    HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return record(Call::Reset), D3D_OK; }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override
    {
        record(Call::Present);
        return present_result;
    }
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture8**) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT UpdateTexture(IDirect3DBaseTexture8*, IDirect3DBaseTexture8*) override { return D3DERR_INVALIDCALL; }
    HRESULT BeginScene() override { return record(Call::BeginScene), D3D_OK; }
    HRESULT EndScene() override { return record(Call::EndScene), D3D_OK; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD flags, D3DCOLOR color, float, DWORD) override
    {
        RecordedCall& r = record(Call::Clear);
        r.a = flags;
        r.b = color;
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override
    {
        RecordedCall& r = record(Call::SetTransform);
        r.a = state;
        // Copied, since the caller may reuse its matrix for the next object.
        r.matrix = *matrix;
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        RecordedCall& r = record(Call::SetRenderState);
        r.a = state;
        r.b = value;
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetTexture(DWORD, IDirect3DBaseTexture8**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override
    {
        RecordedCall& r = record(Call::SetTexture);
        r.a = stage;
        r.texture = texture;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        RecordedCall& r = record(Call::SetTextureStageState);
        r.a = stage;
        r.b = type;
        r.c = value;
        return D3D_OK;
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override
    {
        RecordedCall& r = record(Call::DrawPrimitiveUP);
        r.a = type;
        r.b = count;
        r.c = stride;
        // A fan of n triangles has n + 2 vertices, so one triangle copies 3. Other primitive types
        // are logged with an empty vertex list.
        const size_t vertex_count = type == D3DPT_TRIANGLEFAN ? count + 2 : 0;
        r.vertices.resize(vertex_count);
        // With a different stride the list keeps its length but receives no caller data, so check
        // c before relying on the vertices.
        if (stride == sizeof(SceneVertex) && vertex_count > 0) {
            std::memcpy(r.vertices.data(), data, vertex_count * sizeof(SceneVertex));
        }
        return D3D_OK;
    }
    HRESULT SetVertexShader(DWORD handle) override
    {
        record(Call::SetVertexShader).a = handle;
        return D3D_OK;
    }
    HRESULT GetVertexShader(DWORD*) override { return D3DERR_INVALIDCALL; }

    size_t count(Call call) const
    {
        size_t n = 0;
        for (const RecordedCall& r : calls) {
            // The comparison adds 0 or 1. Calls made while record_calls was off are not counted.
            n += r.call == call;
        }
        return n;
    }

private:
    // Takes the writes of the overrides while recording is off, so they need no branch of their
    // own.
    RecordedCall scratch;
    RecordedCall& record(Call call)
    {
        if (!record_calls) {
            // Clears what the previous call left, including its vertices.
            scratch = RecordedCall{};
            return scratch;
        }
        calls.emplace_back();
        calls.back().call = call;
        // The reference lasts until the next emplace_back, which may move the vector's storage;
        // the overrides finish filling it before they return.
        return calls.back();
    }
};
