// decode_image tests: detection order and the reader reported, the ImageInfo record, the reset after a failed
// reader, and a mutation sweep over every fixture (truncations and damaged bytes) that must fail cleanly or
// decode to a picture lying wholly inside either the file's bytes or the record's own buffer.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>

#include "texture/decode_fixtures.h"

using namespace qv::test;

namespace {

TEST(DecodeImage, EachFileIsTakenByItsReader)
{
    const std::pair<const char*, const char*> cases[] = {
        {"im_rgb24.bmp", "bmp"}, {"im_rgb_p6.ppm", "ppm"}, {"im_rgba.dds", "dds"}, {"im_rgb.jpg", "jpeg"},
        {"im_rgb.png", "png"},   {"im_rgb.tga", "tga"},
    };
    for (const auto& [file, reader] : cases) {
        const Bytes data = read_fixture(file);
        DecodedImage image;
        const char* name = nullptr;
        EXPECT_EQ(decode_image_with_reader(&image, data.data(), (UINT)data.size(), nullptr, &name), S_OK) << file;
        EXPECT_STREQ(name, reader) << file;
    }
    // A bitmap without its file header is left to the last reader.
    const Bytes bmp = read_fixture("im_rgb24.bmp");
    const Bytes dib(bmp.begin() + 14, bmp.end());
    DecodedImage image;
    const char* name = nullptr;
    ASSERT_EQ(decode_image_with_reader(&image, dib.data(), (UINT)dib.size(), nullptr, &name), S_OK);
    EXPECT_STREQ(name, "dib");
    EXPECT_EQ(pixel_at(image, 4, 2), source_rgb(4, 2));
}

TEST(DecodeImage, FillsTheInformationRecord)
{
    ByteWriter dds;
    dds.text("DDS ").u32(124).u32(0x1007).u32(8).u32(16).u32(0).u32(0).u32(4).fill(44, 0);
    dds.u32(32).u32(0x40).u32(0).u32(16).u32(0xF800).u32(0x7E0).u32(0x1F).u32(0).u32(0x1000).fill(16, 0);
    dds.fill(2 * (16 * 8 + 8 * 4 + 4 * 2 + 2 * 1), 0x5A);
    ImageInfo info;
    std::memset(&info, 0xCD, sizeof info);
    DecodedImage image;
    ASSERT_EQ(decode_image(&image, dds.bytes.data(), (UINT)dds.bytes.size(), &info), S_OK);
    EXPECT_EQ(info.width, 16u);
    EXPECT_EQ(info.height, 8u);
    EXPECT_EQ(info.depth, 1u);
    EXPECT_EQ(info.mip_levels, 4u);
    EXPECT_EQ(info.format, D3DFMT_R5G6B5);
}

TEST(DecodeImage, UnrecognisedBytesLeaveAResetRecord)
{
    // A colour-mapped TGA whose palette is allocated before the pixel data turns out to be missing: the TGA
    // reader fails after allocating, the bare-bitmap reader then rejects the bytes too.
    ByteWriter tga;
    tga.u8(0).u8(1).u8(1).u16(0).u16(1).u8(24).u16(0).u16(0).u16(4).u16(4).u8(8).u8(0x20).fill(3, 0x40).fill(5, 0);
    ImageInfo info{};
    info.width = 1234;
    DecodedImage image;
    EXPECT_EQ(decode_image(&image, tga.bytes.data(), (UINT)tga.bytes.size(), &info), TEXERR_UNRECOGNISED_IMAGE);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.palette, nullptr);
    EXPECT_FALSE(image.owns_palette);
    EXPECT_EQ(image.format, D3DFMT_UNKNOWN);
    EXPECT_EQ(info.width, 1234u);  // untouched on failure
    EXPECT_EQ(decode_image(&image, "\0\0\0\0", 4, nullptr), TEXERR_UNRECOGNISED_IMAGE);
    EXPECT_EQ(decode_image(&image, nullptr, 4, nullptr), D3DERR_INVALIDCALL);
}

// Bytes of one row that a format needs (DXT: one row of blocks).
size_t row_bytes(const DecodedImage& image)
{
    const size_t w = (size_t)image.right;
    switch (image.format) {
    case D3DFMT_P8:
    case D3DFMT_L8: return w;
    case D3DFMT_A8L8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2: return 2 * w;
    case D3DFMT_R8G8B8: return 3 * w;
    case D3DFMT_DXT1: return 8 * ((w + 3) / 4);
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return 16 * ((w + 3) / 4);
    default: return 4 * w;
    }
}

size_t row_count(const DecodedImage& image)
{
    const size_t h = (size_t)image.bottom;
    const bool dxt = image.format >= D3DFMT_DXT1 && image.format <= D3DFMT_DXT5 && (image.format & 0xFF) == 'D';
    return dxt ? (h + 3) / 4 : h;
}

// Every record of a decoded picture lies inside the file's bytes (not owned) or is owned; every byte of every
// row is read, so the sanitizers see any row outside its buffer.
void check_decoded(const DecodedImage& image, const BYTE* data, size_t size)
{
    for (const DecodedImage* face = &image; face; face = face->next_face) {
        for (const DecodedImage* level = face; level; level = level->next_level) {
            ASSERT_GT(level->right, 0);
            ASSERT_GT(level->bottom, 0);
            ASSERT_NE(level->pixels, nullptr);
            ASSERT_GE((size_t)level->pitch, row_bytes(*level));
            const size_t extent = (row_count(*level) - 1) * (size_t)level->pitch + row_bytes(*level);
            if (!level->owns_pixels) {
                ASSERT_GE(level->pixels, data);
                ASSERT_LE(level->pixels + extent, data + size);
            }
            unsigned sum = 0;
            for (size_t i = 0; i < extent; ++i) sum += level->pixels[i];
            EXPECT_GE(sum, 0u);
            ASSERT_EQ(level->format == D3DFMT_P8, level->palette != nullptr);
        }
    }
}

std::vector<std::string> fixture_names()
{
    std::vector<std::string> names;
    if (DIR* dir = opendir((std::string(QV_SOURCE_DIR) + "/tests/data/texture").c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind("im_", 0) == 0) names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

HRESULT decode_copy(const Bytes& bytes)
{
    // A heap block of exactly this length, so the sanitizers catch a read one byte past it.
    const Bytes copy(bytes);
    DecodedImage image;
    const HRESULT result = decode_image(&image, copy.data(), (UINT)copy.size(), nullptr);
    if (result == S_OK) check_decoded(image, copy.data(), copy.size());
    return result;
}

TEST(DecodeImage, MutationSweepFailsCleanlyOrDecodesInsideTheBytes)
{
    const std::vector<std::string> names = fixture_names();
    ASSERT_GE(names.size(), 20u);
    for (const std::string& name : names) {
        const Bytes original = read_fixture(name);
        EXPECT_EQ(decode_copy(original), name.find("cmyk") == std::string::npos ? S_OK : TEXERR_UNRECOGNISED_IMAGE)
            << name;
        for (size_t length = 1; length < original.size(); ++length) {
            const HRESULT result = decode_copy(Bytes(original.begin(), original.begin() + length));
            ASSERT_TRUE(result == S_OK || result == TEXERR_UNRECOGNISED_IMAGE) << name << " cut at " << length;
        }
        // Header bytes, where damage changes what is parsed; and a sample of the rest.
        for (size_t at = 0; at < original.size(); at += at < 160 ? 1 : 37) {
            for (int change = 0; change < 3; ++change) {
                Bytes damaged = original;
                damaged[at] = change == 0 ? (uint8_t)~damaged[at] : change == 1 ? 0 : 0xFF;
                const HRESULT result = decode_copy(damaged);
                ASSERT_TRUE(result == S_OK || result == TEXERR_UNRECOGNISED_IMAGE) << name << " byte " << at;
            }
        }
    }
}

}  // namespace
