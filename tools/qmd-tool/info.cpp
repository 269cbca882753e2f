// qmd-tool info: for each file, the reader that recognised it, its pixel format, size, stored levels and
// cube faces, or the failure code and its name; --json gives one JSON object a line.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "support.h"
#include "texture/decode_image.h"
#include "texture/mapped_file.h"

namespace {

const char* const HELP =
    "usage: qmd-tool info FILE... [--json]\n"
    "  For each file: the reader that recognised it (bmp ppm dds jpeg png tga dib), the pixel format of the\n"
    "  decoded picture, its width and height, the mip levels stored in the file and the cube faces; or the\n"
    "  failure code, its name and the reason in words. --json writes one object a line:\n"
    "  {\"file\",\"ok\":true,\"reader\",\"format\",\"width\",\"height\",\"levels\",\"faces\"} or\n"
    "  {\"file\",\"ok\":false,\"error\",\"name\",\"reason\"}. Exits 1 when any file failed.\n";

}  // namespace

int run_info(int argc, char** argv)
{
    qv::cli::ParsedArguments args;
    int status = EXIT_OK;
    // `json` is declared as taking no value, so in `info --json a.png` the name after it remains a
    // file.
    if (!qmd::read_arguments("info", HELP, argc, argv, {{"json", false}}, args, status)) {
        return status;
    }
    const bool json = !args.options.empty();
    const std::vector<std::string>& files = args.positional;
    // An empty list is a usage error with status 2, so a script whose file pattern matched nothing
    // does not mistake it for success.
    if (files.empty()) {
        return qmd::usage_error("info", "no file given");
    }
    for (const std::string& file : files) {
        // The mapping, image and information are made anew for each file, so nothing from one file
        // can show up in the line of the next, and each mapping ends with its own turn of the
        // loop.
        MappedFile mapped;
        HRESULT result = mapped.open(file.c_str());
        DecodedImage image;
        ImageInfo info{};
        const char* reader = nullptr;
        // After a failed open the decoder is skipped and `result` still holds the open error. In
        // that case `reader` is null and `info` all zeros, so the branches below print them only
        // on success.
        if (SUCCEEDED(result)) {
            result = decode_image_with_reader(&image, mapped.view, mapped.size, &info, &reader);
        }
        if (SUCCEEDED(result) && json) {
            // Level count and size come from `info`, which describes the picture as stored, while
            // the face count is asked of the decoded image. `json_string` brings the quotes around
            // the file name.
            std::printf("{\"file\":%s,\"ok\":true,\"reader\":\"%s\",\"format\":\"%s\",\"width\":%u,\"height\":%u,"
                        "\"levels\":%u,\"faces\":%u}\n",
                        qmd::json_string(file).c_str(), reader, format_name(info.format), info.width, info.height,
                        info.mip_levels, image.face_count());
        } else if (SUCCEEDED(result)) {
            std::printf("%s: %s %s %u x %u, %u level%s, %u face%s\n", file.c_str(), reader, format_name(info.format),
                        info.width, info.height, info.mip_levels, info.mip_levels == 1 ? "" : "s",
                        image.face_count(), image.face_count() == 1 ? "" : "s");
        } else if (json) {
            std::printf("{\"file\":%s,\"ok\":false,%s}\n", qmd::json_string(file).c_str(),
                        qmd::failure_json(file, result).c_str());
        } else {
            std::printf("%s: %s\n", file.c_str(), qmd::failure_text(file, result).c_str());
        }
        // One failure fixes the exit status at 1, but the remaining files are still read and
        // printed. With a good, a bad and a good file there are three lines and status 1.
        if (FAILED(result)) status = EXIT_FAILED;
    }
    return status;
}
