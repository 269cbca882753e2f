// read_ppm: portable pixmaps, "P3" (text samples) and "P6" (byte samples), into D3DFMT_X8R8G8B8 rows with
// each sample scaled from the file's maximum value to 255.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "texture/byte_reader.h"
#include "texture/decode_image.h"
#include "texture/diagnosis.h"
#include "texture/pixel_rows.h"

using namespace qv::texture;

namespace {

constexpr size_t MAGIC_SIZE = 2;
constexpr unsigned MAX_BYTE_SAMPLE = 255;
constexpr size_t BYTES_PER_OUTPUT_PIXEL = 4;
constexpr size_t SAMPLES_PER_PIXEL = 3;
constexpr BYTE OPAQUE_X = 0xFF;  // the X byte of every pixel
// The fewest text bytes one pixel can take: three one-digit samples, each followed by a separator.
constexpr size_t MIN_TEXT_BYTES_PER_PIXEL = 6;

bool is_space(BYTE c) { return std::isspace(c) != 0; }
bool is_digit(BYTE c) { return std::isdigit(c) != 0; }

// Skips white space and "#" comments (to the end of the line), then reads one unsigned decimal token. False
// when the data ends first, the token holds anything but digits, or its value does not fit 32 bits.
bool next_token(ByteReader& in, uint32_t& value)
{
    for (;;) {
        if (in.at_end()) return false;
        const BYTE c = in.peek8();
        if (is_space(c)) {
            in.skip(1);
        } else if (c == '#') {
            while (!in.at_end() && in.peek8() != '\n' && in.peek8() != '\r') in.skip(1);
        } else {
            break;
        }
    }
    uint64_t number = 0;
    size_t digits = 0;
    // A token ends at white space, at a comment, or at the end of the data.
    while (!in.at_end() && !is_space(in.peek8()) && in.peek8() != '#') {
        const BYTE c = in.get8();
        if (!is_digit(c)) return false;
        number = number * 10 + (c - '0');
        if (number > UINT32_MAX) return false;
        ++digits;
    }
    value = (uint32_t)number;
    return digits > 0;
}

BYTE scale_sample(uint32_t sample, uint32_t max_value)
{
    // Samples above the declared maximum are malformed; they are held at full intensity.
    const uint64_t scaled = (uint64_t)sample * MAX_BYTE_SAMPLE / max_value;
    return (BYTE)(scaled > MAX_BYTE_SAMPLE ? MAX_BYTE_SAMPLE : scaled);
}

// One X8R8G8B8 pixel (bytes B, G, R, 255), written as a single little-endian word.
void store_pixel(BYTE* out, BYTE red, BYTE green, BYTE blue)
{
    const uint32_t word = 0xFF000000u | ((uint32_t)red << 16) | ((uint32_t)green << 8) | blue;
    std::memcpy(out, &word, sizeof word);
}

// The reason a token could not be read: the data ended, or it held something else.
HRESULT bad_token(const ByteReader& in, const char* what)
{
    if (in.at_end()) {
        note_reader_failure("PPM: the data ends early (truncated)");
    } else {
        note_reader_failure("PPM: the %s holds something other than digits", what);
    }
    return E_FAIL;
}

}  // namespace

HRESULT read_ppm(DecodedImage* image, const void* file_bytes, UINT size)
{
    const BYTE* data = static_cast<const BYTE*>(file_bytes);
    if (!image || !data || size < MAGIC_SIZE || data[0] != 'P' || (data[1] != '3' && data[1] != '6')) {
        return E_FAIL;
    }
    const bool text = data[1] == '3';
    ByteReader in(data, size);
    in.skip(MAGIC_SIZE);
    uint32_t width = 0, height = 0, max_value = 0;
    if (!next_token(in, width)) return bad_token(in, "width");
    if (!next_token(in, height)) return bad_token(in, "height");
    if (!dimensions_ok(width, height)) {
        note_reader_failure("PPM: %u x %u is outside the 1 x 1 to %zu x %zu a texture file may be", width, height,
                            MAX_IMAGE_DIMENSION, MAX_IMAGE_DIMENSION);
        return E_FAIL;
    }
    const size_t pixel_count = (size_t)width * height;
    const size_t bytes = image_bytes(BYTES_PER_OUTPUT_PIXEL * width, height);
    if (bytes == 0) {
        note_reader_failure("PPM: a %u x %u picture needs more than %zu MiB", width, height, MAX_IMAGE_BYTES >> 20);
        return E_FAIL;
    }
    if (!next_token(in, max_value)) return bad_token(in, "maximum value");
    if (max_value == 0) {
        note_reader_failure("PPM: maximum value 0");
        return E_FAIL;
    }
    if (!text && max_value > MAX_BYTE_SAMPLE) {
        note_reader_failure("PPM: maximum value %u is above 255 (16-bit samples are not supported)", max_value);
        return E_FAIL;
    }

    HRESULT result = S_OK;
    if (text) {
        // Refuse before allocating when the rest of the file cannot hold that many samples.
        if (in.remaining() + 1 < pixel_count * MIN_TEXT_BYTES_PER_PIXEL) {
            note_reader_failure("PPM: the data ends early (truncated)");
            return E_FAIL;
        }
        // Every pixel is written before the read succeeds.
        BYTE* out = allocate_pixels_unset(image, bytes);
        if (!out) return E_OUTOFMEMORY;
        for (size_t i = 0; i < pixel_count && SUCCEEDED(result); ++i) {
            uint32_t rgb[SAMPLES_PER_PIXEL];
            if (!next_token(in, rgb[0]) || !next_token(in, rgb[1]) || !next_token(in, rgb[2])) {
                result = bad_token(in, "sample");
            } else {
                store_pixel(out + i * BYTES_PER_OUTPUT_PIXEL, scale_sample(rgb[0], max_value),
                            scale_sample(rgb[1], max_value), scale_sample(rgb[2], max_value));
            }
        }
    } else {
        // One separator byte after the maximum value, or a CR LF pair.
        const BYTE separator = in.get8();
        if (separator == '\r' && in.remaining() > 0 && in.peek8() == '\n') in.skip(1);
        const BYTE* samples = in.take(pixel_count * SAMPLES_PER_PIXEL);
        if (!samples) {
            note_reader_failure("PPM: the data ends early (truncated)");
            return E_FAIL;
        }
        BYTE* out = allocate_pixels_unset(image, bytes);
        if (!out) return E_OUTOFMEMORY;
        if (max_value == MAX_BYTE_SAMPLE) {
            // Full-range samples scale to themselves: a plain repack.
            rgb_to_bgrx(samples, out, pixel_count, OPAQUE_X);
        } else {
            BYTE scaled[MAX_BYTE_SAMPLE + 1];  // every byte sample scaled once
            for (uint32_t v = 0; v <= MAX_BYTE_SAMPLE; ++v) scaled[v] = scale_sample(v, max_value);
            for (size_t i = 0; i < pixel_count; ++i) {
                const BYTE* s = samples + i * SAMPLES_PER_PIXEL;
                store_pixel(out + i * BYTES_PER_OUTPUT_PIXEL, scaled[s[0]], scaled[s[1]], scaled[s[2]]);
            }
        }
    }
    if (SUCCEEDED(result)) {
        image->format = D3DFMT_X8R8G8B8;
        image->pitch = (INT)(BYTES_PER_OUTPUT_PIXEL * width);
        set_picture_size(image, (LONG)width, (LONG)height);
    }
    return result;
}
