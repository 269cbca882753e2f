// The game's generated texture files: fifteen files in slot order, power-of-two pictures, each in the
// format the table intends (checked with libpng, libjpeg and the file layouts themselves), the same bytes on the
// plain loops as on the vector paths.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "assets/game_assets.h"
#include "texture/codecs/simd_path.h"

using namespace qv::assets;

namespace {

// Checks what make_game_files produces against the file layouts, without going through the game's
// own readers. The tests share one cached set from game_files(), and the last test generates a
// second set to compare with it. The header test picks a branch by each file's declared format,
// takes fields with le16 and le32 or asks png_size and jpeg_size, and leaves the dimensions in a
// Size. The power-of-two checks after the switch then read that Size; one left at zero fails them,
// so a picture the decoders reject cannot pass.
uint32_t le16(const Bytes& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
// Joins two 16-bit halves, low half first: bytes 28 00 00 00 give 40. There is no bounds check, so
// at + 3 must lie inside b.
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
// v & (v - 1) clears the lowest set bit: 64 & 63 is 0, while 96 & 95 leaves 64. Zero would pass
// the bit test too and is ruled out first.
bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// One set of files for the whole suite: painting them takes a moment.
const std::vector<AssetFile>& game_files() {
    // The lambda runs once, on the first call, so a failure is reported in whichever test asks
    // first. It returns a value, which rules out ASSERT_TRUE here; the later tests receive f as it
    // stands even after a failure.
    static std::vector<AssetFile> files = [] {
        std::vector<AssetFile> f;
        std::string error;
        EXPECT_TRUE(make_game_files(f, error)) << error;
        return f;
    }();
    return files;
}

struct Size {
    uint32_t width = 0, height = 0;
    int channels = 0;  // colour channels the file carries (3 or 4), 0 when not applicable
};

// Reads the size with libpng itself, not with our own code.
Size png_size(const Bytes& bytes) {
    Size s;
    png_image image;
    // libpng's simplified interface wants the structure zeroed and the version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // This reads the header only, not the pixels. Because no finishing read follows, the image has
    // to be freed by hand; on failure s keeps its zeros.
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        s.width = image.width;
        s.height = image.height;
        s.channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
        png_image_free(&image);
    }
    return s;
}

// base must stay the first member: libjpeg hands back a pointer to it, and jpeg_fail casts that to
// the whole JpegError to reach jump.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
// libjpeg requires error_exit not to return, and its default ends the process. Jumping back lets
// the test report the failure instead.
void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

// Decodes the whole stream with libjpeg: a complete, valid file.
Size jpeg_size(const Bytes& bytes) {
    Size s;
    jpeg_decompress_struct d;
    JpegError err;
    d.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpeg_fail;
    // setjmp gives 0 on the direct call and 1 when jpeg_fail jumps here, which skips the block.
    // The size is stored only after jpeg_finish_decompress, so a file that fails on the way
    // reports 0 x 0.
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&d, TRUE);
        jpeg_start_decompress(&d);
        std::vector<JSAMPLE> row(size_t(d.output_width) * d.output_components);
        // jpeg_read_scanlines advances output_scanline itself, which ends the loop; one row buffer
        // is reused because the pixels are not examined.
        while (d.output_scanline < d.output_height) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&d, &r, 1);
        }
        jpeg_finish_decompress(&d);
        s.width = d.output_width;
        s.height = d.output_height;
        s.channels = d.output_components;
    }
    jpeg_destroy_decompress(&d);
    return s;
}

}  // namespace

TEST(AssetFiles, FifteenFilesInSlotOrder) {
    const auto& files = game_files();
    ASSERT_EQ(files.size(), size_t(GAME_FILE_COUNT));
    EXPECT_EQ(files[0].name, "t.qmd");
    for (int n = 0; n < GAME_FILE_COUNT - 1; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%02x.qmd", n);
        // t.qmd takes index 0, so the numbered names sit one place later: n = 10 gives 0a.qmd at
        // files[11].
        EXPECT_EQ(files[n + 1].name, name);
    }
}

TEST(AssetFiles, EveryReaderFormatIsUsed) {
    const FileFormat all[] = {FileFormat::PNG_RGB, FileFormat::PNG_RGBA, FileFormat::BMP24,
                              FileFormat::BMP32_ALPHA, FileFormat::BARE_DIB24, FileFormat::PPM,
                              FileFormat::TGA_RLE32, FileFormat::JPEG, FileFormat::DDS_DXT5};
    for (FileFormat f : all) {
        bool used = false;
        for (const AssetFile& file : game_files()) used = used || file.format == f;
        EXPECT_TRUE(used) << format_name(f);
    }
}

// Each file's own header, read by the rules of its format: the size is a power of two on both axes and
// the layout is the one intended (masks, compression, packets, stored levels).
TEST(AssetFiles, HeadersDeclarePowerOfTwoPicturesInTheirFormat) {
    for (const AssetFile& f : game_files()) {
        SCOPED_TRACE(f.name);
        const Bytes& b = f.bytes;
        // The PPM branch copies 32 bytes, so a shorter file has to stop the test here.
        ASSERT_GT(b.size(), 32u);
        Size s;
        switch (f.format) {
        case FileFormat::PNG_RGB:
        case FileFormat::PNG_RGBA:
            s = png_size(b);
            EXPECT_EQ(s.channels, f.format == FileFormat::PNG_RGBA ? 4 : 3);
            break;
        case FileFormat::JPEG:
            s = jpeg_size(b);
            EXPECT_EQ(s.channels, 3);
            break;
        case FileFormat::BMP24:
        case FileFormat::BMP32_ALPHA: {
            ASSERT_EQ(b[0], 'B');
            ASSERT_EQ(b[1], 'M');
            EXPECT_EQ(le32(b, 2), b.size());
            bool alpha = f.format == FileFormat::BMP32_ALPHA;
            uint32_t header = le32(b, 14);
            EXPECT_EQ(header, alpha ? 108u : 40u);
            // Readers take the pixels from right after the header; the offset field must agree.
            EXPECT_EQ(le32(b, 10), 14 + header);
            s.width = le32(b, 18);
            // le32 is unsigned, so the negative height of a top-down bitmap, say -64, would read
            // as 0xFFFFFFC0 and fail the power-of-two check.
            s.height = le32(b, 22);
            EXPECT_EQ(le16(b, 28), alpha ? 32u : 24u);
            EXPECT_EQ(le32(b, 30), alpha ? 3u : 0u);
            if (alpha) {
                EXPECT_EQ(le32(b, 54), 0x00FF0000u);
                EXPECT_EQ(le32(b, 58), 0x0000FF00u);
                EXPECT_EQ(le32(b, 62), 0x000000FFu);
                EXPECT_EQ(le32(b, 66), 0xFF000000u);
            }
            // Rows are padded to a multiple of four bytes: at 24 bits a width of 2 needs 6 bytes
            // and takes 8.
            uint32_t row = (s.width * (alpha ? 4 : 3) + 3) / 4 * 4;
            EXPECT_EQ(b.size(), 14 + header + row * s.height);
            break;
        }
        case FileFormat::BARE_DIB24:
            EXPECT_EQ(le32(b, 0), 40u);
            // The layout is that of a BMP without its 14-byte file header, so each offset is 14
            // lower than in the branch above: width at 4, not 18.
            s.width = le32(b, 4);
            s.height = le32(b, 8);
            EXPECT_EQ(le16(b, 12), 1u);
            EXPECT_EQ(le16(b, 14), 24u);
            EXPECT_EQ(b.size(), 40 + (s.width * 3 + 3) / 4 * 4 * s.height);
            break;
        case FileFormat::PPM: {
            unsigned w = 0, h = 0, max = 0;
            int used = 0;
            std::string head(b.begin(), b.begin() + 32);
            // The copy in head gives sscanf a terminated string. %n stores the characters consumed
            // and is not counted in the result, hence 3.
            ASSERT_EQ(std::sscanf(head.c_str(), "P6 %u %u %u%n", &w, &h, &max, &used), 3);
            EXPECT_EQ(max, 255u);
            // One whitespace byte separates the maximum from the samples. A header "P6 64 64 255"
            // is 12 characters, so the file has 12 + 1 + 12288 = 12301 bytes.
            EXPECT_EQ(b.size(), size_t(used) + 1 + size_t(w) * h * 3);
            s.width = w;
            s.height = h;
            break;
        }
        case FileFormat::TGA_RLE32: {
            EXPECT_EQ(b[1], 0);   // no colour map
            EXPECT_EQ(b[2], 10);  // run-length true colour
            EXPECT_EQ(b[16], 32);
            s.width = le16(b, 12);
            s.height = le16(b, 14);
            // Walk the packets: they cover the picture exactly, none crossing a row end.
            size_t at = 18 + b[0];
            uint32_t pixels = 0;
            while (at < b.size() && pixels < s.width * s.height) {
                // The low seven bits hold the count less one, and the top bit marks a repeat. 0x83
                // is four pixels in 1 + 4 bytes; 0x03 is four pixels in 1 + 16 bytes.
                uint32_t count = (b[at] & 0x7F) + 1u;
                EXPECT_LE(pixels % s.width + count, s.width);
                at += 1 + ((b[at] & 0x80) ? 4 : 4 * count);
                pixels += count;
            }
            EXPECT_EQ(pixels, s.width * s.height);
            // The loop can stop on either limit, so both totals are compared: pixels catches a
            // stream that ends early, at catches bytes left over or a packet running past the end.
            EXPECT_EQ(at, b.size());
            break;
        }
        case FileFormat::DDS_A8R8G8B8:
        case FileFormat::DDS_DXT5: {
            bool dxt = f.format == FileFormat::DDS_DXT5;
            ASSERT_GE(b.size(), 128u);
            EXPECT_EQ(std::memcmp(b.data(), "DDS ", 4), 0);
            if (dxt) {
                EXPECT_EQ(le32(b, 80), 0x4u);  // four-character code
                EXPECT_EQ(std::memcmp(b.data() + 84, "DXT5", 4), 0);
            } else {
                EXPECT_EQ(le32(b, 80), 0x41u);  // RGB with alpha
                EXPECT_EQ(le32(b, 88), 32u);
                EXPECT_EQ(le32(b, 104), 0xFF000000u);
            }
            // DDS stores the height before the width.
            s.height = le32(b, 12);
            s.width = le32(b, 16);
            uint32_t levels = le32(b, 28);
            uint32_t full = 1;
            // Counts the levels down to 1 x 1 along the longer side: 64 x 32 gives 7.
            for (uint32_t m = s.width > s.height ? s.width : s.height; m > 1; m /= 2) ++full;
            EXPECT_EQ(levels, full);
            size_t expected = 128;
            for (uint32_t w = s.width, h = s.height, l = 0; l < levels; ++l) {
                // DXT5 spends 16 bytes on each 4 x 4 block, and a partial block counts as whole.
                // An 8 x 8 picture takes 64 + 16 + 16 + 16 bytes after the 128-byte header, 240 in
                // all.
                expected += dxt ? size_t((w + 3) / 4) * ((h + 3) / 4) * 16 : size_t(w) * h * 4;
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
            }
            EXPECT_EQ(b.size(), expected);
            break;
        }
        }
        EXPECT_TRUE(power_of_two(s.width)) << s.width;
        EXPECT_TRUE(power_of_two(s.height)) << s.height;
    }
}

// The files are the same on every processor: made again on the plain loops, the texture library's DXT encoder
// and every other row loop take none of the vector paths the first set was made on.
TEST(AssetFiles, PlainLoopsGiveTheSameBytes) {
    const qv::texture::SimdPath made_on = qv::texture::simd_path();
    if (made_on == qv::texture::SIMD_OFF) GTEST_SKIP() << "these files were made on the plain loops already";
    const auto& first = game_files();
    std::vector<AssetFile> plain;
    std::string error;
    qv::texture::set_simd_path(qv::texture::SIMD_OFF);
    const bool made = make_game_files(plain, error);
    qv::texture::reset_simd_path();
    ASSERT_TRUE(made) << error;
    ASSERT_EQ(plain.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_TRUE(plain[i].bytes == first[i].bytes) << first[i].name << ": plain loops against "
                                                      << qv::texture::simd_path_name(made_on);
    }
}
