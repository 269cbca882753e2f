// The window backend over SDL2 (the only file that sees SDL): the game window, its input, the presented
// pictures, and message boxes drawn by us with the Unifont bitmap font so that Japanese texts show everywhere.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "backends/sdl/sdl_backend.h"
#include "backends/sdl/sdl_gamepad.h"
#include "backends/sdl/sdl_present.h"
#include "backends/sdl/sdl_x11.h"
#include "input/key_sources.h"
#include "presentation/present_scaling.h"
#include "screenshot/screenshot.h"
#include "win32/types.h"

namespace qv::platform {

namespace {

// ---- Keys ----------------------------------------------------------------------------------------
constexpr int VK_F1_CODE = 0x70;
constexpr int FUNCTION_KEY_COUNT = 12;
constexpr int DIGIT_KEY_COUNT = 9;  // 1..9; 0 comes last in both SDL and Windows order

// The virtual-key code of a physical key; 0 for keys the Windows layer does not name. Scancodes, not key
// symbols, so that numeric-pad 0 is VK_NUMPAD0 with Num Lock on or off.
int virtual_key_for(SDL_Scancode code)
{
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        return 'A' + (code - SDL_SCANCODE_A);
    }
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        return '1' + (code - SDL_SCANCODE_1);
    }
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) {
        return VK_NUMPAD0 + 1 + (code - SDL_SCANCODE_KP_1);
    }
    if (code >= SDL_SCANCODE_F1 && code < SDL_SCANCODE_F1 + FUNCTION_KEY_COUNT) {
        return VK_F1_CODE + (code - SDL_SCANCODE_F1);
    }
    switch (code) {
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    default: return 0;
    }
}
static_assert(SDL_SCANCODE_9 - SDL_SCANCODE_1 + 1 == DIGIT_KEY_COUNT);

int virtual_key_for_button(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return VK_LBUTTON;
    case SDL_BUTTON_RIGHT: return VK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
    default: return 0;
    }
}

// ---- Text ----------------------------------------------------------------------------------------
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Code points of a UTF-8 string; a malformed sequence gives U+FFFD for its first byte.
std::vector<uint32_t> decode_utf8(const std::string& text)
{
    std::vector<uint32_t> out;
    const auto* s = (const unsigned char*)text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1Fu) : extra == 2 ? (c & 0x0Fu) : (c & 0x07u);
        bool ok = extra >= 0;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (s[i + k] & 0x3Fu);
            }
        }
        if (!ok) {
            out.push_back(REPLACEMENT_CHARACTER);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += (size_t)extra + 1;
    }
    return out;
}

// ---- The bitmap font -----------------------------------------------------------------------------
// GNU Unifont in its .hex form ("XXXX:" then 16 rows of 8 or 16 pixels); the Japanese variant first, whose
// kanji follow Japanese glyph shapes. Installed by the Debian package "unifont".
constexpr const char* FONT_FILES[] = {"/usr/share/unifont/unifont_jp.hex", "/usr/share/unifont/unifont.hex"};
constexpr int GLYPH_HEIGHT = 16;
constexpr int NARROW_WIDTH = 8;
constexpr int WIDE_WIDTH = 16;
constexpr size_t NARROW_HEX_DIGITS = GLYPH_HEIGHT * NARROW_WIDTH / 4;
constexpr size_t WIDE_HEX_DIGITS = GLYPH_HEIGHT * WIDE_WIDTH / 4;
constexpr size_t FONT_LINE_MAX = 128;

struct Glyph {
    int width = NARROW_WIDTH;
    uint16_t rows[GLYPH_HEIGHT] = {};  // the leftmost pixel in bit 15
};

int hex_value(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool parse_glyph(const char* digits, size_t count, Glyph& glyph)
{
    if (count != NARROW_HEX_DIGITS && count != WIDE_HEX_DIGITS) {
        return false;
    }
    glyph.width = count == NARROW_HEX_DIGITS ? NARROW_WIDTH : WIDE_WIDTH;
    const size_t per_row = count / GLYPH_HEIGHT;
    for (int row = 0; row < GLYPH_HEIGHT; ++row) {
        uint32_t bits = 0;
        for (size_t k = 0; k < per_row; ++k) {
            const int v = hex_value(digits[row * per_row + k]);
            if (v < 0) {
                return false;
            }
            bits = (bits << 4) | (uint32_t)v;
        }
        glyph.rows[row] = (uint16_t)(glyph.width == NARROW_WIDTH ? bits << NARROW_WIDTH : bits);
    }
    return true;
}

class BitmapFont {
public:
    // Reads the glyphs of these code points that are not loaded yet; false when no font file can be read.
    bool load(const std::set<uint32_t>& wanted)
    {
        std::set<uint32_t> missing;
        for (uint32_t cp : wanted) {
            if (glyphs_.find(cp) == glyphs_.end() && tried_.find(cp) == tried_.end()) {
                missing.insert(cp);
            }
        }
        if (missing.empty()) {
            return available_;
        }
        for (const char* path : FONT_FILES) {
            FILE* file = std::fopen(path, "r");
            if (file == nullptr) {
                continue;
            }
            char line[FONT_LINE_MAX];
            while (!missing.empty() && std::fgets(line, sizeof line, file) != nullptr) {
                char* colon = nullptr;
                const unsigned long cp = std::strtoul(line, &colon, 16);
                if (colon == nullptr || *colon != ':' || missing.find((uint32_t)cp) == missing.end()) {
                    continue;
                }
                const char* digits = colon + 1;
                size_t count = 0;
                while (hex_value(digits[count]) >= 0) {
                    ++count;
                }
                Glyph glyph;
                if (parse_glyph(digits, count, glyph)) {
                    glyphs_[(uint32_t)cp] = glyph;
                    missing.erase((uint32_t)cp);
                }
            }
            std::fclose(file);
            available_ = true;
        }
        tried_.insert(missing.begin(), missing.end());
        return available_;
    }

    const Glyph* find(uint32_t cp) const
    {
        auto it = glyphs_.find(cp);
        return it == glyphs_.end() ? nullptr : &it->second;
    }

    // Width in pixels of a code point as drawn: wide, narrow, or a narrow box for a missing glyph.
    int advance(uint32_t cp) const
    {
        const Glyph* g = find(cp);
        return g != nullptr ? g->width : NARROW_WIDTH;
    }

private:
    std::unordered_map<uint32_t, Glyph> glyphs_;
    std::set<uint32_t> tried_;  // looked for and absent from every file
    bool available_ = false;
};

// ---- Drawing the box -----------------------------------------------------------------------------
constexpr uint32_t COLOUR_BODY = 0xFFFFFFu;
constexpr uint32_t COLOUR_STRIP = 0xF0F0F0u;
constexpr uint32_t COLOUR_TEXT = 0x000000u;
constexpr uint32_t COLOUR_BUTTON_FACE = 0xE1E1E1u;
constexpr uint32_t COLOUR_BUTTON_HOVER = 0xE5F1FBu;
constexpr uint32_t COLOUR_BUTTON_PRESSED = 0xCCE4F7u;
constexpr uint32_t COLOUR_BUTTON_BORDER = 0x0078D7u;
constexpr uint32_t COLOUR_MISSING_GLYPH = 0x808080u;
constexpr uint32_t COLOUR_ICON_ERROR = 0xE81123u;
constexpr uint32_t COLOUR_ICON_WARNING = 0xFFB900u;
constexpr uint32_t COLOUR_ICON_INFO = 0x0063B1u;
constexpr uint32_t COLOUR_ICON_MARK = 0xFFFFFFu;

constexpr int MARGIN = 20;
constexpr int LINE_HEIGHT = 18;
constexpr int ICON_SIZE = 32;
constexpr int ICON_GAP = 14;
constexpr int ICON_MARK_SCALE = 2;
constexpr int ICON_CROSS_HALF = 8;
constexpr int ICON_CROSS_THICKNESS = 2;
constexpr int STRIP_HEIGHT = 46;
constexpr int BUTTON_WIDTH = 88;
constexpr int BUTTON_HEIGHT = 26;
constexpr int BOX_MIN_WIDTH = 240;
constexpr int TEXT_MAX_WIDTH = 600;  // longer lines wrap, as Windows wraps a wide message
constexpr int TAB_SPACES = 4;
constexpr Uint32 BOX_WAIT_MS = 250;
constexpr int MIN_WINDOW_DIVISOR = 4;  // the window may shrink to a quarter of the game's size

constexpr unsigned MB_ICON_MASK = 0xF0;
constexpr unsigned MB_ICON_HAND = 0x10;
constexpr unsigned MB_ICON_QUESTION = 0x20;
constexpr unsigned MB_ICON_EXCLAMATION = 0x30;
constexpr unsigned MB_ICON_ASTERISK = 0x40;

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    void fill(int x, int y, int w, int h, uint32_t colour)
    {
        for (int j = y < 0 ? 0 : y; j < y + h && j < height; ++j) {
            for (int i = x < 0 ? 0 : x; i < x + w && i < width; ++i) {
                pixels[(size_t)j * width + i] = colour;
            }
        }
    }

    void frame(int x, int y, int w, int h, uint32_t colour)
    {
        fill(x, y, w, 1, colour);
        fill(x, y + h - 1, w, 1, colour);
        fill(x, y, 1, h, colour);
        fill(x + w - 1, y, 1, h, colour);
    }

    // Draws one code point with its top-left at (x, y), each font pixel as a scale x scale square.
    void glyph(const BitmapFont& font, uint32_t cp, int x, int y, uint32_t colour, int scale = 1)
    {
        const Glyph* g = font.find(cp);
        if (g == nullptr) {
            frame(x + 1, y + 2, (NARROW_WIDTH - 2) * scale, (GLYPH_HEIGHT - 4) * scale, COLOUR_MISSING_GLYPH);
            return;
        }
        for (int row = 0; row < GLYPH_HEIGHT; ++row) {
            for (int col = 0; col < g->width; ++col) {
                if (g->rows[row] & (0x8000u >> col)) {
                    fill(x + col * scale, y + row * scale, scale, scale, colour);
                }
            }
        }
    }
};

// The text cut into lines at line breaks and at TEXT_MAX_WIDTH; tabs become spaces.
std::vector<std::vector<uint32_t>> layout_lines(const std::vector<uint32_t>& text, const BitmapFont& font)
{
    std::vector<std::vector<uint32_t>> lines(1);
    int width = 0;
    for (uint32_t cp : text) {
        if (cp == '\r') {
            continue;
        }
        if (cp == '\n') {
            lines.emplace_back();
            width = 0;
            continue;
        }
        const int count = cp == '\t' ? TAB_SPACES : 1;
        const uint32_t shown = cp == '\t' ? ' ' : cp;
        for (int k = 0; k < count; ++k) {
            if (width + font.advance(shown) > TEXT_MAX_WIDTH) {
                lines.emplace_back();
                width = 0;
            }
            lines.back().push_back(shown);
            width += font.advance(shown);
        }
    }
    while (lines.size() > 1 && lines.back().empty()) {
        lines.pop_back();  // a closing line break adds no empty line at the bottom
    }
    return lines;
}

int line_width(const std::vector<uint32_t>& line, const BitmapFont& font)
{
    int w = 0;
    for (uint32_t cp : line) {
        w += font.advance(cp);
    }
    return w;
}

struct BoxLayout {
    std::vector<std::vector<uint32_t>> lines;
    unsigned icon = 0;
    int width = 0;
    int height = 0;
    SDL_Rect button{};
};

BoxLayout layout_box(const std::string& text_utf8, unsigned style, const BitmapFont& font)
{
    BoxLayout box;
    box.lines = layout_lines(decode_utf8(text_utf8), font);
    box.icon = style & MB_ICON_MASK;
    int text_width = 0;
    for (const auto& line : box.lines) {
        text_width = std::max(text_width, line_width(line, font));
    }
    const int icon_space = box.icon != 0 ? ICON_SIZE + ICON_GAP : 0;
    const int text_height = (int)box.lines.size() * LINE_HEIGHT;
    box.width = std::max(BOX_MIN_WIDTH, 2 * MARGIN + icon_space + text_width);
    box.height = 2 * MARGIN + std::max(text_height, box.icon != 0 ? ICON_SIZE : 0) + STRIP_HEIGHT;
    box.button = SDL_Rect{box.width - MARGIN - BUTTON_WIDTH, box.height - STRIP_HEIGHT + (STRIP_HEIGHT - BUTTON_HEIGHT) / 2,
                          BUTTON_WIDTH, BUTTON_HEIGHT};
    return box;
}

void draw_icon(Canvas& canvas, const BitmapFont& font, unsigned icon, int x, int y)
{
    const uint32_t colour = icon == MB_ICON_HAND ? COLOUR_ICON_ERROR
                            : icon == MB_ICON_EXCLAMATION ? COLOUR_ICON_WARNING
                                                          : COLOUR_ICON_INFO;
    const int r = ICON_SIZE / 2;
    for (int j = 0; j < ICON_SIZE; ++j) {
        for (int i = 0; i < ICON_SIZE; ++i) {
            const int dx = 2 * i + 1 - ICON_SIZE;
            const int dy = 2 * j + 1 - ICON_SIZE;
            if (dx * dx + dy * dy <= 4 * r * r) {
                canvas.fill(x + i, y + j, 1, 1, colour);
            }
        }
    }
    if (icon == MB_ICON_HAND) {
        // A white cross, drawn as two thick diagonals.
        for (int d = -ICON_CROSS_HALF; d <= ICON_CROSS_HALF; ++d) {
            canvas.fill(x + r + d - 1, y + r + d - 1, ICON_CROSS_THICKNESS, ICON_CROSS_THICKNESS, COLOUR_ICON_MARK);
            canvas.fill(x + r + d - 1, y + r - d - 1, ICON_CROSS_THICKNESS, ICON_CROSS_THICKNESS, COLOUR_ICON_MARK);
        }
        return;
    }
    const uint32_t mark = icon == MB_ICON_QUESTION ? '?' : icon == MB_ICON_EXCLAMATION ? '!' : 'i';
    const int mark_w = font.advance(mark) * ICON_MARK_SCALE;
    canvas.glyph(font, mark, x + (ICON_SIZE - mark_w) / 2, y, COLOUR_ICON_MARK, ICON_MARK_SCALE);
}

enum class ButtonLook { Normal, Hover, Pressed };

void draw_box(Canvas& canvas, const BoxLayout& box, const BitmapFont& font, ButtonLook look)
{
    canvas.width = box.width;
    canvas.height = box.height;
    canvas.pixels.assign((size_t)box.width * box.height, COLOUR_BODY);
    canvas.fill(0, box.height - STRIP_HEIGHT, box.width, STRIP_HEIGHT, COLOUR_STRIP);
    int text_x = MARGIN;
    if (box.icon != 0) {
        draw_icon(canvas, font, box.icon, MARGIN, MARGIN);
        text_x += ICON_SIZE + ICON_GAP;
    }
    // A text shorter than the icon is centred beside it.
    const int text_height = (int)box.lines.size() * LINE_HEIGHT;
    int y = MARGIN + (box.icon != 0 && text_height < ICON_SIZE ? (ICON_SIZE - text_height) / 2 : 0);
    for (const auto& line : box.lines) {
        int x = text_x;
        for (uint32_t cp : line) {
            canvas.glyph(font, cp, x, y + (LINE_HEIGHT - GLYPH_HEIGHT) / 2, COLOUR_TEXT);
            x += font.advance(cp);
        }
        y += LINE_HEIGHT;
    }
    const SDL_Rect& b = box.button;
    const uint32_t face = look == ButtonLook::Pressed ? COLOUR_BUTTON_PRESSED
                          : look == ButtonLook::Hover ? COLOUR_BUTTON_HOVER
                                                      : COLOUR_BUTTON_FACE;
    canvas.fill(b.x, b.y, b.w, b.h, face);
    canvas.frame(b.x, b.y, b.w, b.h, COLOUR_BUTTON_BORDER);  // the default button carries the focus frame
    const std::vector<uint32_t> ok = {'O', 'K'};
    const int ok_width = line_width(ok, font);
    int x = b.x + (b.w - ok_width) / 2;
    for (uint32_t cp : ok) {
        canvas.glyph(font, cp, x, b.y + (b.h - GLYPH_HEIGHT) / 2, COLOUR_TEXT);
        x += font.advance(cp);
    }
}

bool inside(const SDL_Rect& r, int x, int y)
{
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Copies 32-bit X8R8G8B8 rows to a window through its surface; false when the window has none.
bool blit_to_window(SDL_Window* window, const uint32_t* pixels, int width, int height, int pitch)
{
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target == nullptr) {
        return false;
    }
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32, pitch,
                                                             SDL_PIXELFORMAT_RGB888);
    if (source == nullptr) {
        return false;
    }
    const bool same_size = target->w == width && target->h == height;
    const int blitted = same_size ? SDL_BlitSurface(source, nullptr, target, nullptr)
                                  : SDL_BlitScaled(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    return blitted == 0 && SDL_UpdateWindowSurface(window) == 0;
}

// ---- The backend -----------------------------------------------------------------------------------
class SdlBackend : public Backend {
public:
    explicit SdlBackend(const WindowSettings& settings) : settings_(settings) {}

    ~SdlBackend() override
    {
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        SDL_Quit();
    }

    bool open_window(const std::string& title_utf8, int client_width, int client_height) override
    {
        if (window_ != nullptr) {
            SDL_SetWindowTitle(window_, title_utf8.c_str());
            SDL_SetWindowSize(window_, client_width, client_height);
            return true;
        }
        // The game keeps its client size; the window is that times a whole scale, and the user may resize it.
        int scale = settings_.scale;
        SDL_Rect usable{};
        if (scale <= 0) {
            scale = SDL_GetDisplayUsableBounds(0, &usable) == 0
                        ? startup_window_scale(usable.w, usable.h, client_width, client_height)
                        : 1;
        }
        Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
        if (settings_.fullscreen) {
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        }
        window_ = SDL_CreateWindow(title_utf8.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   client_width * scale, client_height * scale, flags);
        if (window_ == nullptr) {
            std::fprintf(stderr, "quorvane: cannot open the window: %s\n", SDL_GetError());
            return false;
        }
        SDL_SetWindowMinimumSize(window_, client_width / MIN_WINDOW_DIVISOR, client_height / MIN_WINDOW_DIVISOR);
        window_id_ = SDL_GetWindowID(window_);
        client_width_ = client_width;
        client_height_ = client_height;
        filter_ = settings_.scaling;
        gamepad_.set_client_size(client_width, client_height);
        return true;
    }

    bool window_open() const override { return window_ != nullptr; }

    bool poll_event(Event& event) override
    {
        if (!next_event(event)) {
            return false;
        }
        if (event.kind == EventKind::MouseMove || event.kind == EventKind::ButtonDown) {
            gamepad_.note_pointer(event.x, event.y);
        }
        return true;
    }

    uint32_t milliseconds() override { return SDL_GetTicks(); }

    int64_t calendar_seconds() override { return (int64_t)std::time(nullptr); }

    bool present(const uint32_t* pixels, int width, int height, int pitch_bytes) override
    {
        if (window_ == nullptr || pixels == nullptr || width <= 0 || height <= 0) {
            return false;
        }
        screenshot_.on_present(pixels, width, height, pitch_bytes);
        // Kept, so that a resize or an exposure while the game waits (in a box) shows the picture again.
        last_width_ = width;
        last_height_ = height;
        last_picture_.resize((size_t)width * height);
        for (int y = 0; y < height; ++y) {
            const auto* row = (const uint32_t*)((const uint8_t*)pixels + (size_t)y * pitch_bytes);
            std::copy(row, row + width, last_picture_.begin() + (ptrdiff_t)y * width);
        }
        return present_scaled(window_, pixels, width, height, pitch_bytes, client_width_, client_height_, filter_);
    }

    int presented_height() const override { return window_ != nullptr ? picture_rect().height : 0; }

    void message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style) override
    {
        show_box(caption_utf8, text_utf8, style, 0);
    }

    void timed_message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style,
                           uint32_t close_after_ms) override
    {
        // A deadline of 0 means "none", so a tick count that wraps to 0 is moved on by one.
        const Uint32 deadline = SDL_GetTicks() + close_after_ms;
        show_box(caption_utf8, text_utf8, style, deadline == 0 ? 1 : deadline);
    }

private:
    // Closes by itself at SDL tick `deadline`, unless that is 0.
    void show_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style, Uint32 deadline)
    {
        std::set<uint32_t> wanted;
        for (uint32_t cp : decode_utf8(text_utf8)) {
            wanted.insert(cp);
        }
        for (uint32_t cp : {'O', 'K', '?', '!', 'i', ' '}) {
            wanted.insert(cp);
        }
        if (!font_.load(wanted)) {
            // No font file: SDL's own box still shows the text, if perhaps not every character.
            std::fprintf(stderr, "%s: %s\n", caption_utf8.c_str(), text_utf8.c_str());
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption_utf8.c_str(), text_utf8.c_str(), window_);
            return;
        }
        run_box(caption_utf8, layout_box(text_utf8, style, font_), deadline);
    }

    // Events set aside (while a box was open, or several from one controller event) come first, in order.
    bool next_event(Event& event)
    {
        SDL_Event e;
        while (set_aside_.empty() && SDL_PollEvent(&e)) {
            if (translate(e, event)) {
                return true;
            }
        }
        if (set_aside_.empty()) {
            gamepad_.tick(SDL_GetTicks(), set_aside_);
        }
        if (set_aside_.empty()) {
            return false;
        }
        event = set_aside_.front();
        set_aside_.pop_front();
        return true;
    }

    // The one translation of SDL events into backend events. Keys count whichever window has the keyboard, as
    // Windows' key state is the thread's; mouse and close events count only for the game window.
    bool translate(const SDL_Event& e, Event& out)
    {
        switch (e.type) {
        case SDL_QUIT:
            out = Event{EventKind::Close, 0, 0, 0};
            return true;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != window_id_) {
                return false;
            }
            if ((e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) &&
                window_ != nullptr) {
                repaint();  // the last presented picture again, fitted to the window's size now
            }
            if (e.window.event != SDL_WINDOWEVENT_CLOSE) {
                return false;
            }
            out = Event{EventKind::Close, 0, 0, 0};
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return translate_key(e.key, out);
        case SDL_MOUSEMOTION:
        {
            // The window never captures the mouse: positions outside the window are not reported; over the
            // bars they are held at the picture's edge.
            if (e.motion.windowID != window_id_ || !inside_window(e.motion.x, e.motion.y)) {
                return false;
            }
            const GamePoint p = map_to_game(picture_rect(), client_width_, client_height_, e.motion.x, e.motion.y);
            out = Event{EventKind::MouseMove, 0, p.x, p.y};
            return true;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int vk = virtual_key_for_button(e.button.button);
            if (e.button.windowID != window_id_ || vk == 0 ||
                !keys_.set(vk, MOUSE_INPUT_BASE + e.button.button, e.type == SDL_MOUSEBUTTONDOWN)) {
                return false;
            }
            const EventKind kind = e.type == SDL_MOUSEBUTTONDOWN ? EventKind::ButtonDown : EventKind::ButtonUp;
            const GamePoint p = map_to_game(picture_rect(), client_width_, client_height_, e.button.x, e.button.y);
            out = Event{kind, vk, p.x, p.y};
            return true;
        }
        default:
            // Controller events may stand for several game events; they wait in the set-aside queue.
            gamepad_.handle(e, set_aside_);
            return false;
        }
    }

    // Both Shift keys are VK_SHIFT and both Enter keys VK_RETURN: the code goes down with the first of its keys
    // and up with the last. Auto-repeat sends nothing.
    bool translate_key(const SDL_KeyboardEvent& key, Event& out)
    {
        const SDL_Scancode code = key.keysym.scancode;
        if (code == SDL_SCANCODE_F12) {
            // The screenshot key belongs to the platform; the game never sees it.
            if (key.type == SDL_KEYDOWN && key.repeat == 0) screenshot_.request();
            return false;
        }
        const int vk = virtual_key_for(code);
        if (vk == 0 || key.repeat != 0 || code < 0 || code >= SDL_NUM_SCANCODES) {
            return false;
        }
        const bool down = key.type == SDL_KEYDOWN;
        // Alt+Enter and F11 belong to the window, not the game: the press toggles fullscreen and neither it nor
        // its release reaches the key state (a swallowed key is never held, so its release changes nothing).
        if (down && is_fullscreen_toggle(key)) {
            if (!in_box_) {
                toggle_fullscreen();
            }
            return false;
        }
        if (!keys_.set(vk, KEYBOARD_INPUT_BASE + code, down)) {
            return false;  // another key or the controller holds it too, or nothing changed
        }
        out = Event{down ? EventKind::KeyDown : EventKind::KeyUp, vk, 0, 0};
        return true;
    }

    // A modal box: its own loop runs until OK, Enter, Escape, Space or the close button. Game-window events
    // that arrive meanwhile are set aside for poll_event, in order, so none is lost.
    void run_box(const std::string& caption_utf8, const BoxLayout& box, Uint32 deadline)
    {
        int x = SDL_WINDOWPOS_CENTERED;
        int y = SDL_WINDOWPOS_CENTERED;
        if (window_ != nullptr) {
            int wx = 0, wy = 0, ww = 0, wh = 0;
            SDL_GetWindowPosition(window_, &wx, &wy);
            SDL_GetWindowSize(window_, &ww, &wh);
            x = wx + (ww - box.width) / 2;
            y = wy + (wh - box.height) / 2;
        }
        // Hidden until the dialog hints are set: window managers read them when the window is mapped.
        SDL_Window* popup = SDL_CreateWindow(caption_utf8.c_str(), x, y, box.width, box.height, SDL_WINDOW_HIDDEN);
        if (popup == nullptr) {
            std::fprintf(stderr, "%s\n", caption_utf8.c_str());
            return;
        }
        // The first surface may re-create the window (SDL backs it with a renderer where it can), which would
        // drop hints set earlier: take it before the hints.
        SDL_GetWindowSurface(popup);
        if (window_ != nullptr && !mark_modal_dialog(popup, window_)) {
            SDL_SetWindowModalFor(popup, window_);
        }
        SDL_ShowWindow(popup);
        focus_window(popup);
        in_box_ = true;
        const Uint32 popup_id = SDL_GetWindowID(popup);
        Canvas canvas;
        ButtonLook look = ButtonLook::Normal;
        bool pressed = false;
        bool hover = false;
        bool open = true;
        bool dirty = true;
        while (open) {
            if (dirty) {
                draw_box(canvas, box, font_, look);
                blit_to_window(popup, canvas.pixels.data(), canvas.width, canvas.height, canvas.width * 4);
                dirty = false;
            }
            Uint32 wait = BOX_WAIT_MS;
            if (deadline != 0) {
                const Uint32 now = SDL_GetTicks();
                if (SDL_TICKS_PASSED(now, deadline)) {
                    break;
                }
                wait = std::min<Uint32>(wait, deadline - now);
            }
            SDL_Event e;
            if (!SDL_WaitEventTimeout(&e, (int)wait)) {
                continue;
            }
            switch (e.type) {
            case SDL_WINDOWEVENT:
                if (e.window.windowID == popup_id) {
                    open = e.window.event != SDL_WINDOWEVENT_CLOSE;
                    dirty = true;
                }
                break;
            case SDL_KEYDOWN:
                // The box is the active window while it is open, whichever window SDL thinks has the keys.
                if (e.key.repeat == 0 &&
                    (e.key.keysym.scancode == SDL_SCANCODE_RETURN || e.key.keysym.scancode == SDL_SCANCODE_KP_ENTER ||
                     e.key.keysym.scancode == SDL_SCANCODE_ESCAPE || e.key.keysym.scancode == SDL_SCANCODE_SPACE)) {
                    open = false;
                }
                break;
            case SDL_CONTROLLERBUTTONDOWN:
                open = !SdlGamepad::closes_box(e);
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.windowID == popup_id) {
                    hover = inside(box.button, e.motion.x, e.motion.y);
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.windowID == popup_id && e.button.button == SDL_BUTTON_LEFT) {
                    pressed = inside(box.button, e.button.x, e.button.y);
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.windowID == popup_id && e.button.button == SDL_BUTTON_LEFT) {
                    open = !(pressed && inside(box.button, e.button.x, e.button.y));
                    pressed = false;
                }
                break;
            default:
                break;
            }
            const ButtonLook now = pressed && hover ? ButtonLook::Pressed : hover ? ButtonLook::Hover : ButtonLook::Normal;
            dirty = dirty || now != look;
            look = now;
            // Whatever the game window would have received goes to it later, keys included, so the key state
            // sees a key released while the box was open.
            Event event;
            if (translate(e, event)) {
                set_aside_.push_back(event);
            }
        }
        in_box_ = false;
        SDL_DestroyWindow(popup);
        if (window_ != nullptr) {
            focus_window(window_);
        }
    }

    static bool is_fullscreen_toggle(const SDL_KeyboardEvent& key)
    {
        const SDL_Scancode code = key.keysym.scancode;
        const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
        return code == SDL_SCANCODE_F11 || (enter && (key.keysym.mod & KMOD_ALT) != 0);
    }

    // Desktop fullscreen (no mode change) and back; SDL restores the window's earlier size.
    void toggle_fullscreen()
    {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    PictureRect picture_rect() const
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return fit_picture(w, h, client_width_, client_height_, filter_);
    }

    bool inside_window(int x, int y) const
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return x >= 0 && y >= 0 && x < w && y < h;
    }

    void repaint()
    {
        if (last_picture_.empty()) {
            SDL_UpdateWindowSurface(window_);
            return;
        }
        present_scaled(window_, last_picture_.data(), last_width_, last_height_, last_width_ * 4, client_width_,
                       client_height_, filter_);
    }

    const WindowSettings settings_;
    SDL_Window* window_ = nullptr;
    Uint32 window_id_ = 0;
    int client_width_ = 0;
    int client_height_ = 0;
    ScalingFilter filter_ = ScalingFilter::Smooth;
    std::vector<uint32_t> last_picture_;  // the last presented picture, rows packed
    int last_width_ = 0;
    int last_height_ = 0;
    bool in_box_ = false;                 // a box is open: the game window's toggles wait
    KeySources keys_;                 // keyboard, mouse buttons and controller, merged per virtual key
    SdlGamepad gamepad_{keys_};
    std::deque<Event> set_aside_;     // game-window events that arrived while a box was open
    BitmapFont font_;
    ScreenshotKey screenshot_;
};

}  // namespace

Backend* create_sdl_backend(const WindowSettings& settings)
{
    // Closing the last window is the game's decision (WM_CLOSE), not SDL's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return nullptr;
    }
    // SDL falls back to drivers that show nothing; without a display the game must take its failure path
    // instead, unless someone asked for such a driver by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible = driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
    if (invisible && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
        SDL_Quit();
        return nullptr;
    }
    return new SdlBackend(settings);
}

}  // namespace qv::platform
