// PNG reading and writing with libpng's simplified interface, which reports every failure by its return value.
#include "replay/png_file.h"

#include <png.h>

#include <cstring>

namespace qv::replay {

namespace {

constexpr int RGB_BYTES = 3;
constexpr int RGBA_BYTES = 4;
// Pictures beyond this would not come from this program and could exhaust memory.
constexpr png_uint_32 MAX_READ_SIDE = 16384;

// Both public writers end here once they have checked the pixel count. The 0 passed as row stride
// tells libpng that the rows have no padding, so it works the stride out from the width and
// format.
bool write_png(const std::string& path, int width, int height, png_uint_32 format, const void* rows,
               std::string& error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    // The side tests short-circuit the call, so a negative side, cast above to a huge unsigned
    // value, never reaches libpng. The zeroed message is then still empty, and the error text
    // falls back to "empty picture".
    bool ok = width > 0 && height > 0 &&
              png_image_write_to_file(&image, path.c_str(), 0, rows, 0, nullptr) != 0;
    if (!ok) {
        error = "cannot write " + path + ": " + (image.message[0] ? image.message : "empty picture");
    }
    png_image_free(&image);
    return ok;
}

}  // namespace

bool write_png_rgb(const std::string& path, const RgbImage& image, std::string& error)
{
    // libpng gets a bare pointer without a length, so a short vector would be read past its end:
    // 640 x 480 needs exactly 921600 bytes.
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * RGB_BYTES) {
        error = "cannot write " + path + ": picture size does not match its pixels";
        return false;
    }
    return write_png(path, image.width, image.height, PNG_FORMAT_RGB, image.pixels.data(), error);
}

bool write_png_rgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                    std::string& error)
{
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * RGBA_BYTES) {
        error = "cannot write " + path + ": picture size does not match its pixels";
        return false;
    }
    return write_png(path, width, height, PNG_FORMAT_RGBA, rgba.data(), error);
}

bool read_png_rgb(const std::string& path, RgbImage& result, std::string& error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    bool ok = png_image_begin_read_from_file(&image, path.c_str()) != 0;
    // Only the header has been read at this point, so an oversized picture is refused before its
    // pixels are allocated. At the limit, 16384 x 16384 x 3 is 805306368 bytes.
    if (ok && (image.width == 0 || image.height == 0 || image.width > MAX_READ_SIDE ||
               image.height > MAX_READ_SIDE)) {
        error = path + ": picture size " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " is out of range";
        png_image_free(&image);
        return false;
    }
    if (ok) {
        // Has to be set before PNG_IMAGE_SIZE, which takes the bytes per pixel from it.
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        png_color black{0, 0, 0};
        ok = png_image_finish_read(&image, &black, pixels.data(), 0, nullptr) != 0;
        // The caller's picture is replaced only after a complete read; on failure it keeps its old
        // contents.
        if (ok) {
            result.width = static_cast<int>(image.width);
            result.height = static_cast<int>(image.height);
            result.pixels = std::move(pixels);
        }
    }
    if (!ok) {
        error = "cannot read " + path + ": " + image.message;
    }
    png_image_free(&image);
    return ok;
}

}  // namespace qv::replay
