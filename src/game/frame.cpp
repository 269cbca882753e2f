// The frame driver: owns the order of everything in a frame. Reads and writes only the game record; every
// frame sets the full render state again, so a device reset after a failed present needs no restoring step.
#include "game/frame.h"

#include "app/input.h"
#include "app/pacing.h"
#include "game/creatures.h"
#include "game/game_context.h"
#include "game/messages.h"
#include "game/player.h"
#include "game/states.h"
#include "win32/types.h"
#include "world/mesh.h"
#include "world/scene.h"
#include "world/terrain.h"

namespace {
constexpr D3DCOLOR CLEAR_COLOUR = 0xFF000000;  // opaque black
constexpr float CLEAR_DEPTH = 1.0f;
constexpr float FIELD_OF_VIEW = 1.0471667f;  // 60 degrees in the system's degree unit
constexpr float ASPECT = 1.33f;
constexpr float NEAR_PLANE = 0.1f;
constexpr float FAR_PLANE = 250;


// Polls the keys the state needs; returns whether numeric-pad 0 was among them.
bool poll_keys()
{
    switch (game.game_state) {
    case STATE_PLAYING:
        update_key(VK_UP, &game.key_up);
        update_key(VK_DOWN, &game.key_down);
        update_key(VK_LEFT, &game.key_left);
        update_key(VK_RIGHT, &game.key_right);
        update_key(VK_SHIFT, &game.key_shift);
        update_key(VK_NUMPAD0, &game.key_numpad0);
        update_key(VK_LBUTTON, &game.key_lbutton);
        return true;
    case STATE_TITLE_WAIT:
    case STATE_TITLE:
        update_key(VK_RETURN, &game.key_enter);
        return false;
    default:
        return false;
    }
}

bool in_title(GameState state)
{
    return state == STATE_TITLE_WAIT || state == STATE_TITLE;
}

void show_game_over_box()
{
    char text[MESSAGE_BUFFER_SIZE];
    format_game_over_text(text, sizeof text, game.seconds_survived);
    MessageBoxA(nullptr, text, GAME_OVER_CAPTION, MB_OK);
    game.game_state = STATE_TITLE_WAIT;
}

void show_information_box()
{
    char text[MESSAGE_BUFFER_SIZE];
    format_information_text(text, sizeof text, game.frames_per_second, game.idle_count);
    MessageBoxA(nullptr, text, INFORMATION_CAPTION, MB_OK);
}
}  // namespace

void set_frame_state(IDirect3DDevice8* device)
{
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_PHONG);
}

void run_frame()
{
    IDirect3DDevice8* device = game.device;
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, CLEAR_COLOUR, CLEAR_DEPTH, 0);
    device->BeginScene();
    set_frame_state(device);
    Matrix projection;
    matrix_perspective(projection, FIELD_OF_VIEW, ASPECT, NEAR_PLANE, FAR_PLANE);
    device->SetTransform(D3DTS_PROJECTION, projection.d3d());
    device->SetVertexShader(SCENE_VERTEX_FVF);

    const bool numpad0_polled = poll_keys();

    if (in_title(game.game_state)) {
        // The title is drawn in eye space: identity view here, and the identity world the last terrain pass left.
        Matrix identity;
        matrix_translation(identity, 0, 0, 0);
        device->SetTransform(D3DTS_VIEW, identity.d3d());
        title_step();
    }
    if (game.reset_pending) {
        game_reset();
    }
    update_player();
    if (game.game_state == STATE_PLAYING) {
        update_camera();
    }
    Matrix view;
    matrix_look_at(view, Vector3(game.eye_x, game.eye_y, game.eye_z),
                   Vector3(game.target_x, game.target_y, game.target_z), Vector3(0, 1, 0));
    device->SetTransform(D3DTS_VIEW, view.d3d());
    if (game.game_state == STATE_PLAYING) {
        draw_player();
    }
    draw_sky();
    draw_terrain();
    if (game.game_state == STATE_GAME_OVER) {
        show_game_over_box();
    }
    if (game.game_state == STATE_PLAYING) {
        update_creatures();
    }
    // Only a fresh press seen by this frame's poll: a press left over from the end of a run must not reopen the
    // box in every title frame.
    if (numpad0_polled && game.key_numpad0 == KEY_PRESSED) {
        show_information_box();
    }
    count_frame();
    pace_frame();
    device->EndScene();
    if (FAILED(device->Present(nullptr, nullptr, nullptr, nullptr))) {
        device->Reset(&game.present_params);
    }
}
