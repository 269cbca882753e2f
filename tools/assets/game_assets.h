// The fifteen texture files of the game ("t.qmd", "00.qmd" ... "0d.qmd") and the desktop icon: which
// picture goes into which file in which format, and writing them into a folder.
#pragma once

#include <string>
#include <vector>

#include "assets/image_files.h"

namespace qv::assets {

// How a file is encoded; every reader of the texture library gets at least one file.
enum class FileFormat {
    PNG_RGB, PNG_RGBA, BMP24, BMP32_ALPHA, BARE_DIB24, PPM, TGA_RLE32, JPEG, DDS_A8R8G8B8, DDS_DXT5
};

struct AssetFile {
    std::string name;  // "t.qmd", "00.qmd" ...
    FileFormat format;
    Bytes bytes;
    Image source;  // the painted picture before encoding
};

constexpr int GAME_FILE_COUNT = 15;
constexpr int ICON_SIZE = 128;
// The sizes of the icon theme's folders the installed game fills (hicolor/NxN/apps).
constexpr int ICON_THEME_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The browser page's icons: the web app manifest's sizes, and the favicon's.
constexpr int WEB_ICON_SIZES[] = {192, 512};
constexpr int FAVICON_SIZES[] = {16, 32, 48};

// A readable name of the format ("PNG (RGB)", "DDS (DXT5, all mip levels)" ...).
const char* format_name(FileFormat format);

// Paints and encodes all fifteen files in slot order. Fails only if an image library reports an error.
bool make_game_files(std::vector<AssetFile>& files, std::string& error);

// The desktop icon as an RGBA PNG of size x size pixels, painted at that size (not resampled).
bool make_icon_png(Bytes& png, std::string& error, int size = ICON_SIZE);

// The favicon: the icon painted at each of FAVICON_SIZES, as one ICO file.
bool make_favicon(Bytes& ico, std::string& error);

// Writes bytes to a file, replacing it. On failure error names the path and the reason.
bool write_file(const std::string& path, const Bytes& bytes, std::string& error);

}  // namespace qv::assets
