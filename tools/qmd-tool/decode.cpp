// qmd-tool decode: level 0 of the first face of an image file, decoded by the readers and converted with the
// pixel codecs to 8-bit RGBA, written as a PNG.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "support.h"
#include "texture/decode_image.h"
#include "texture/mapped_file.h"

namespace {

const char* const HELP =
    "usage: qmd-tool decode FILE OUT.png\n"
    "  Decodes FILE as the game would (its format is recognised from its content) and writes level 0 of its\n"
    "  first face, converted to 8-bit RGBA, as the PNG OUT.png.\n";

}  // namespace

int run_decode(int argc, char** argv)
{
    qv::cli::ParsedArguments args;
    int status = EXIT_OK;
    if (!qmd::read_arguments("decode", HELP, argc, argv, {}, args, status)) {
        return status;
    }
    // Both names are required, because the output name is not derived from the input.
    if (args.positional.size() != 2) {
        return qmd::usage_error("decode", "expected FILE and OUT.png");
    }
    const std::string file = args.positional[0];
    const std::string out = args.positional[1];
    MappedFile mapped;
    HRESULT result = mapped.open(file.c_str());
    DecodedImage image;
    const char* reader = nullptr;
    // Decoding runs only if the mapping opened, and `result` keeps the first failure, so the
    // single check below covers both steps. The null argument is the picture information, which
    // this command does not need: it takes size and format from `image`.
    if (SUCCEEDED(result)) result = decode_image_with_reader(&image, mapped.view, mapped.size, nullptr, &reader);
    if (FAILED(result)) {
        std::fprintf(stderr, "qmd-tool decode: %s: %s\n", file.c_str(), qmd::failure_text(file, result).c_str());
        return EXIT_FAILED;
    }
    // The right and bottom edges serve as width and height, which relies on the picture's
    // rectangle starting at 0,0.
    const UINT width = (UINT)image.right;
    const UINT height = (UINT)image.bottom;
    std::string error;
    // Failure comes back in two ways: a failed `result` means the pixels could not be converted,
    // while a good `result` with text in `error` means the PNG was not written. Both must be
    // checked before success is printed. The palette goes along for formats whose pixels are
    // indices.
    result = qmd::write_picture_png(out, image.pixels, image.format, (UINT)image.pitch, width, height, image.palette,
                                    error);
    if (FAILED(result)) {
        std::fprintf(stderr, "qmd-tool decode: %s: %s cannot be converted to RGBA: %s %s\n", file.c_str(),
                     format_name(image.format), qmd::hex_result(result).c_str(), result_name(result));
        return EXIT_FAILED;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "qmd-tool decode: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    std::printf("%s: %s %s %u x %u -> %s\n", file.c_str(), reader, format_name(image.format), width, height,
                out.c_str());
    return EXIT_OK;
}
