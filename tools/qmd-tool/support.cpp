// The shared parts of the qmd-tool subcommands: the headless software device, RGBA conversion through the
// library's codecs, PNG output through libpng, and the parsing and JSON routines.
#include "support.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "commands.h"
#include "texture/blit.h"
#include "texture/explain.h"

namespace qmd {

namespace {

// Turns pixels into RGBA bytes and PNG files, sets up a software Direct3D device, and handles
// arguments, numbers and error text for the subcommands. Pixel conversion always ends in
// convert_band, whether it covers a whole picture or one band of rows. PngFile owns the file and
// libpng's structures, while the row writers, which libpng may leave by longjmp, own nothing that
// needs a destructor. Failures travel as an HRESULT, an error text or both, so a caller has to
// follow each function's own contract.
constexpr int WINDOW_WIDTH = 640;
constexpr int WINDOW_HEIGHT = 480;
constexpr size_t RGBA_BYTES = 4;
constexpr int GAME_TEXTURE_SLOTS = 15;
// Rows converted and written at a time: a multiple of the 4-row blocks of the DXT formats.
constexpr UINT BAND_ROWS = 64;
// Pictures larger than this are compressed for speed: their PNG is for looking at, and zlib's default level
// spends most of a huge picture's time.
constexpr uint64_t FAST_COMPRESSION_PIXELS = 4u << 20;
constexpr int FAST_COMPRESSION_LEVEL = 1;

}  // namespace

// The device goes before the Direct3D object that made it, and the global backend pointer is
// cleared while backend_ still exists, since members are destroyed after this body. A different
// backend installed in the meantime is left in place. The null checks let this clean up after a
// create() that stopped halfway.
HeadlessDevice::~HeadlessDevice()
{
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
    if (qv::platform::backend() == &backend_) qv::platform::set_backend(nullptr);
}

bool HeadlessDevice::create(const qv::d3d8::DeviceConfig& config, std::string& error)
{
    qv::platform::set_backend(&backend_);
    bool ok = backend_.open_window("qmd-tool", WINDOW_WIDTH, WINDOW_HEIGHT);
    if (ok) d3d_ = qv::d3d8::create_direct3d(config);
    if (ok && d3d_) {
        D3DPRESENT_PARAMETERS params{};
        params.BackBufferWidth = WINDOW_WIDTH;
        params.BackBufferHeight = WINDOW_HEIGHT;
        params.BackBufferFormat = config.display_format;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.Windowed = TRUE;
        const HRESULT result = d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_);
        ok = SUCCEEDED(result) && device_;
        if (!ok) error = "the software device could not be created: " + hex_result(result) + " " + result_name(result);
    } else {
        ok = false;
        error = "the software Direct3D object could not be created";
    }
    return ok;
}

// Converts rows [top, top + rows) of a picture into R, G, B, A bytes.
HRESULT convert_band(const void* pixels, D3DFORMAT format, UINT pitch, UINT width, UINT height,
                     const PALETTEENTRY* palette, UINT top, UINT rows, uint8_t* rgba)
{
    PixelBox source;
    source.pixels = const_cast<void*>(pixels);
    source.format = format;
    source.row_pitch = pitch;
    source.width = width;
    source.height = height;
    // The box reads left, top, right, bottom, front, back. The pixel pointer stays at the start of
    // the whole picture and the box selects the rows: top 64 with 64 rows covers rows 64 to 127.
    // For block formats top must be a multiple of 4, or the band would begin inside a block.
    source.box = {0, top, width, top + rows, 0, 1};
    source.palette = palette;
    PixelBox dest;
    dest.pixels = rgba;
    dest.format = D3DFMT_A8R8G8B8;
    dest.row_pitch = width * (UINT)RGBA_BYTES;
    dest.width = width;
    dest.height = rows;
    dest.box = {0, 0, width, rows, 0, 1};
    const HRESULT result = blit_pixels(dest, source, FILTER_NONE);
    const size_t bytes = (size_t)width * rows * RGBA_BYTES;
    // D3DFMT_A8R8G8B8 is a little-endian 32-bit value, so its bytes lie in memory as B, G, R, A.
    // Exchanging bytes 0 and 2 of each pixel gives R, G, B, A.
    for (size_t i = 0; SUCCEEDED(result) && i < bytes; i += RGBA_BYTES) std::swap(rgba[i], rgba[i + 2]);
    return result;
}

HRESULT convert_to_rgba(const void* pixels, D3DFORMAT format, UINT pitch, UINT width, UINT height,
                        const PALETTEENTRY* palette, std::vector<uint8_t>& rgba)
{
    rgba.assign((size_t)width * height * RGBA_BYTES, 0);
    return convert_band(pixels, format, pitch, width, height, palette, 0, height, rgba.data());
}

HRESULT level_to_rgba(IDirect3DTexture8* texture, UINT level, std::vector<uint8_t>& rgba, UINT& width, UINT& height)
{
    D3DSURFACE_DESC desc{};
    HRESULT result = texture->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(result)) result = texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY);
    if (SUCCEEDED(result)) {
        width = desc.Width;
        height = desc.Height;
        result = convert_to_rgba(locked.pBits, desc.Format, (UINT)locked.Pitch, width, height, nullptr, rgba);
        // Reached whether or not the conversion worked, so the level never stays locked. The
        // caller's width and height are set once the lock is held; an earlier failure leaves them
        // as they were.
        texture->UnlockRect(level);
    }
    return result;
}

std::vector<std::string> game_file_names()
{
    std::vector<std::string> names = {"t.qmd"};
    for (int slot = 1; slot < GAME_TEXTURE_SLOTS; ++slot) {
        char name[16];
        // The name lags the slot by one because slot 0 is t.qmd: slot 1 gives 00.qmd, slot 11
        // gives 0a.qmd and slot 14 gives 0d.qmd.
        std::snprintf(name, sizeof name, "%02x.qmd", slot - 1);
        names.push_back(name);
    }
    return names;
}

namespace {

struct PngFile {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile()
    {
        // The libpng structures go before the file they write to. info may still be null here,
        // when open() got the write structure but not the info structure.
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
    // Creates the file and libpng's write structures: E_FAIL (with `error`) when the file cannot be made.
    HRESULT open(const std::string& path, std::string& error)
    {
        file = std::fopen(path.c_str(), "wb");
        if (!file) {
            error = path + ": " + std::strerror(errno);
            return E_FAIL;
        }
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        info = png ? png_create_info_struct(png) : nullptr;
        return info ? S_OK : E_OUTOFMEMORY;
    }
};

// Kept apart so that nothing with a destructor sits between setjmp and libpng's longjmp.
bool write_rows(png_structp png, png_infop info, FILE* file, const std::vector<uint8_t>& rgba, UINT width,
                UINT height)
{
    // A libpng error in any call below jumps back here with a non-zero value. The caller's PngFile
    // then cleans up in the normal way.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (UINT y = 0; y < height; ++y) {
        png_write_row(png, const_cast<png_bytep>(rgba.data() + (size_t)y * width * RGBA_BYTES));
    }
    png_write_end(png, info);
    return true;
}

// The banded writer's rows, between setjmp and libpng's longjmp: the band buffer belongs to the caller.
HRESULT write_bands(png_structp png, png_infop info, FILE* file, const void* pixels, D3DFORMAT format, UINT pitch,
                    UINT width, UINT height, const PALETTEENTRY* palette, uint8_t* band, bool& written)
{
    // volatile because the loop changes it after setjmp; a plain local would be indeterminate
    // after a longjmp. A libpng error therefore returns a success code with written still false,
    // which is how the caller tells it from a failed conversion.
    volatile HRESULT result = S_OK;
    if (setjmp(png_jmpbuf(png)) != 0) return result;
    png_init_io(png, file);
    // Has to come before the first row is compressed. A 2048 x 2048 picture is exactly at the
    // limit and keeps the default level; 4096 x 2048 gets the fast one. The 64-bit product keeps
    // huge sizes from wrapping round to a small count.
    if ((uint64_t)width * height > FAST_COMPRESSION_PIXELS) png_set_compression_level(png, FAST_COMPRESSION_LEVEL);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (UINT top = 0; top < height && SUCCEEDED(result); top += BAND_ROWS) {
        // The last band may be short: a height of 150 gives bands of 64, 64 and 22 rows.
        const UINT rows = height - top < BAND_ROWS ? height - top : BAND_ROWS;
        result = convert_band(pixels, format, pitch, width, height, palette, top, rows, band);
        for (UINT y = 0; y < rows && SUCCEEDED(result); ++y) png_write_row(png, band + (size_t)y * width * RGBA_BYTES);
    }
    if (SUCCEEDED(result)) {
        png_write_end(png, info);
        written = true;
    }
    return result;
}

}  // namespace

// The caller must check both the result and the error text: a PNG that could not be written comes
// back as a success code with error filled in. A failed conversion or lack of memory gives a
// failing code and adds no text. The band is allocated before the file is opened, so running out
// of memory there leaves an existing file untouched. At 16384 pixels wide the band takes 4 MiB.
HRESULT write_picture_png(const std::string& path, const void* pixels, D3DFORMAT format, UINT pitch, UINT width,
                          UINT height, const PALETTEENTRY* palette, std::string& error)
{
    std::vector<uint8_t> band;
    try {
        band.resize((size_t)width * BAND_ROWS * RGBA_BYTES);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    PngFile out;
    const HRESULT opened = out.open(path, error);
    if (FAILED(opened)) return opened;
    bool written = false;
    const HRESULT result =
        write_bands(out.png, out.info, out.file, pixels, format, pitch, width, height, palette, band.data(), written);
    // The flush brings out write errors still hidden in the stdio buffer, such as a full disk; the
    // fclose in PngFile's destructor reports nothing.
    if (SUCCEEDED(result) && (!written || std::fflush(out.file) != 0)) error = path + ": the PNG could not be written";
    return result;
}

bool write_rgba_png(const std::string& path, const std::vector<uint8_t>& rgba, UINT width, UINT height,
                    std::string& error)
{
    PngFile out;
    const HRESULT opened = out.open(path, error);
    // open() has already put the system's reason into error here, so it returns before the general
    // message below can replace it. Lack of memory carries no text and does get that message.
    if (opened == E_FAIL) return false;
    bool ok = SUCCEEDED(opened) && write_rows(out.png, out.info, out.file, rgba, width, height);
    if (ok && std::fflush(out.file) != 0) ok = false;
    if (!ok) error = path + ": the PNG could not be written";
    return ok;
}

std::string hex_result(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", (unsigned)result);
    return text;
}

std::string failure_text(const std::string& file, HRESULT result)
{
    return hex_result(result) + " " + result_name(result) + ": " + explain_texture_failure(file.c_str(), result);
}

// Gives members without the surrounding braces, for the caller to place inside an object. The
// reason goes through json_string because it is free text.
std::string failure_json(const std::string& file, HRESULT result)
{
    return "\"error\":\"" + hex_result(result) + "\",\"name\":\"" + result_name(result) +
           "\",\"reason\":" + json_string(explain_texture_failure(file.c_str(), result));
}

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

bool parse_number(const std::string& text, uint32_t& value)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // The length limit keeps the sum far inside 64 bits, since ten decimal digits reach at most
    // 9999999999. The range test after the loop can then reject 4294967296 reliably. Leading zeros
    // count towards the limit, and a bare 0x is not taken as hexadecimal and fails at the x. value
    // is written on success alone.
    if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return false;
    uint64_t number = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        number = number * (hex ? 16 : 10) + (uint64_t)digit;
    }
    if (number > UINT32_MAX) return false;
    value = (uint32_t)number;
    return true;
}

int usage_error(const char* command, const std::string& message)
{
    std::fputs(qv::cli::usage_error_text(std::string("qmd-tool ") + command, message).c_str(), stderr);
    return EXIT_USAGE;
}

bool read_arguments(const char* command, const char* help, int argc, char** argv,
                    const std::vector<qv::cli::ToolOption>& table, qv::cli::ParsedArguments& parsed, int& status)
{
    std::string error;
    if (!qv::cli::parse_arguments(std::vector<std::string>(argv, argv + argc), table, parsed, error)) {
        status = usage_error(command, error);
        return false;
    }
    if (parsed.help || parsed.version) {
        // Help wins when both were asked for. The temporary version string lives until the end of
        // this full expression, so its c_str() is still valid inside fputs.
        std::fputs(parsed.help ? help : qv::cli::version_line("qmd-tool").c_str(), stdout);
        status = EXIT_OK;
        return false;
    }
    return true;
}

}  // namespace qmd
