// The table of the game's texture files, spread over every format the game reads, and the writing of
// them: pictures from pictures.h, encoders from image_files.h. Same bytes on every run.
#include "assets/game_assets.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assets/pictures.h"

namespace qv::assets {

namespace {

// What each file shows.
enum class Subject { TITLE, TERRAIN, SKY, PLAYER, IMP, SLIME, GHOST };

// One row of the table below. The table is sized by GAME_FILE_COUNT, so a new file needs both a
// row and a higher count: too many rows do not compile, while too few leave rows with a null name,
// from which no std::string can be built.
struct FileRecipe {
    const char* name;
    Subject subject;
    // Read only for the player and the creatures; title, terrain and sky have a single picture,
    // and their rows just say STAND.
    Stride stride;
    FileFormat format;
};

// Slot order. The player's card is opaque, so it takes the formats without alpha (and a TGA with alpha 255);
// the creatures, cut out, take the formats with alpha. Within one character all files are lossless or all
// are DXT5, so its walk frames match.
const FileRecipe FILES[GAME_FILE_COUNT] = {
    {"t.qmd", Subject::TITLE, Stride::STAND, FileFormat::PNG_RGB},
    {"00.qmd", Subject::TERRAIN, Stride::STAND, FileFormat::BMP24},
    {"01.qmd", Subject::SKY, Stride::STAND, FileFormat::JPEG},
    {"02.qmd", Subject::PLAYER, Stride::STAND, FileFormat::PPM},
    {"03.qmd", Subject::PLAYER, Stride::LEFT, FileFormat::BARE_DIB24},
    {"04.qmd", Subject::PLAYER, Stride::RIGHT, FileFormat::TGA_RLE32},
    {"05.qmd", Subject::IMP, Stride::STAND, FileFormat::TGA_RLE32},
    {"06.qmd", Subject::IMP, Stride::LEFT, FileFormat::TGA_RLE32},
    {"07.qmd", Subject::IMP, Stride::RIGHT, FileFormat::BMP32_ALPHA},
    {"08.qmd", Subject::SLIME, Stride::STAND, FileFormat::PNG_RGBA},
    {"09.qmd", Subject::SLIME, Stride::LEFT, FileFormat::PNG_RGBA},
    {"0a.qmd", Subject::SLIME, Stride::RIGHT, FileFormat::BMP32_ALPHA},
    {"0b.qmd", Subject::GHOST, Stride::STAND, FileFormat::DDS_DXT5},
    {"0c.qmd", Subject::GHOST, Stride::LEFT, FileFormat::DDS_DXT5},
    {"0d.qmd", Subject::GHOST, Stride::RIGHT, FileFormat::DDS_DXT5},
};

// On libjpeg's scale of 1 to 100. The JPEG case of encode() uses it for whatever picture it is
// given.
constexpr int SKY_JPEG_QUALITY = 92;

// The switch has no default, so a compiler can warn when a new subject lacks a case. GHOST leaves
// the switch for the final return, which gives the function a result on every path.
Canvas paint(const FileRecipe& recipe) {
    switch (recipe.subject) {
    case Subject::TITLE: return paint_title();
    case Subject::TERRAIN: return paint_terrain();
    case Subject::SKY: return paint_sky();
    case Subject::PLAYER: return paint_player(recipe.stride);
    case Subject::IMP: return paint_creature(CreatureKind::IMP, recipe.stride);
    case Subject::SLIME: return paint_creature(CreatureKind::SLIME, recipe.stride);
    case Subject::GHOST: break;
    }
    return paint_creature(CreatureKind::GHOST, recipe.stride);
}

// Takes the size and the pixels in blue, green, red, alpha order, the layout that all the encoders
// expect.
Image to_image(const Canvas& canvas) {
    Image image;
    image.width = canvas.width();
    image.height = canvas.height();
    image.bgra = canvas.to_bgra();
    return image;
}

// Only the PNG and JPEG encoders can fail, since they run through libraries; the other cases
// return true and leave error untouched. The DDS cases first build the whole mip chain from the
// one picture.
bool encode(const Image& image, FileFormat format, Bytes& out, std::string& error) {
    switch (format) {
    case FileFormat::PNG_RGB: return encode_png(image, false, out, error);
    case FileFormat::PNG_RGBA: return encode_png(image, true, out, error);
    case FileFormat::BMP24: out = encode_bmp24(image); return true;
    case FileFormat::BMP32_ALPHA: out = encode_bmp32_alpha(image); return true;
    case FileFormat::BARE_DIB24: out = encode_bare_dib24(image); return true;
    case FileFormat::PPM: out = encode_ppm(image); return true;
    case FileFormat::TGA_RLE32: out = encode_tga_rle32(image); return true;
    case FileFormat::JPEG: return encode_jpeg(image, SKY_JPEG_QUALITY, out, error);
    case FileFormat::DDS_A8R8G8B8: out = encode_dds(mip_chain(image), false); return true;
    case FileFormat::DDS_DXT5: out = encode_dds(mip_chain(image), true); return true;
    }
    // Reached only by a value outside the enumeration, as each enumerator returns from the switch.
    error = "unknown format";
    return false;
}

}  // namespace

// The results are string literals, so the caller may keep the pointer and must not free it.
const char* format_name(FileFormat format) {
    switch (format) {
    case FileFormat::PNG_RGB: return "PNG (RGB)";
    case FileFormat::PNG_RGBA: return "PNG (RGBA)";
    case FileFormat::BMP24: return "BMP (24-bit)";
    case FileFormat::BMP32_ALPHA: return "BMP (32-bit, alpha bit-field mask)";
    case FileFormat::BARE_DIB24: return "bare bitmap (24-bit, no file header)";
    case FileFormat::PPM: return "PPM (P6)";
    case FileFormat::TGA_RLE32: return "TGA (32-bit, run-length)";
    case FileFormat::JPEG: return "JPEG";
    case FileFormat::DDS_A8R8G8B8: return "DDS (A8R8G8B8, all mip levels)";
    case FileFormat::DDS_DXT5: return "DDS (DXT5, all mip levels)";
    }
    return "unknown";
}

// Stops at the first encoder that fails. files then holds the ones finished before it, so a caller
// must go by the return value and not by whether the list is empty.
bool make_game_files(std::vector<AssetFile>& files, std::string& error) {
    files.clear();
    for (const FileRecipe& recipe : FILES) {
        // The bytes start empty and are filled by encode() from file.source, which stays in the
        // entry as the unencoded picture.
        AssetFile file{recipe.name, recipe.format, {}, to_image(paint(recipe))};
        if (!encode(file.source, recipe.format, file.bytes, error)) {
            // The encoder's message does not know the file, so the name goes in front, as in
            // "01.qmd: ...".
            error = std::string(recipe.name) + ": " + error;
            return false;
        }
        files.push_back(std::move(file));
    }
    return true;
}

// The true asks encode_png for an alpha channel.
bool make_icon_png(Bytes& png, std::string& error, int size) {
    return encode_png(to_image(paint_icon(size)), true, png, error);
}

// Paints and encodes one PNG per size. ico is assigned only after all of them succeeded, so a
// failure leaves the caller's bytes as they were.
bool make_favicon(Bytes& ico, std::string& error) {
    std::vector<Bytes> pngs;
    std::vector<int> sizes;
    for (int size : FAVICON_SIZES) {
        Bytes png;
        if (!make_icon_png(png, error, size)) return false;
        // Both lists grow together because encode_ico pairs them by index.
        pngs.push_back(std::move(png));
        sizes.push_back(size);
    }
    ico = encode_ico(pngs, sizes);
    return true;
}

// Opening with "wb" empties an existing file at once, so a failed write leaves a truncated or
// partial file behind, not the old one.
bool write_file(const std::string& path, const Bytes& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may reach the disk only at the close, so a full disk can show up here after
    // fwrite reported success. The file is closed even if the write already failed.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) error = path + ": write failed";
    return ok;
}

}  // namespace qv::assets
