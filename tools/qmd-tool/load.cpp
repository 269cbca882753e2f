// qmd-tool load: runs the texture loader on a file over the software device, with caps, size limits and
// creatable formats of the user's choosing, prints the size, levels and format chosen and writes every level.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "support.h"

namespace {

const char* const HELP =
    "usage: qmd-tool load FILE OUTDIR [options]\n"
    "  Loads FILE with the texture loader on the software device and writes every mip level of the texture\n"
    "  as OUTDIR/level-N.png (RGBA); prints the size, level count and format chosen. The device's caps and\n"
    "  formats default to the software device's own; the request defaults to the game's own call.\n"
    "  --caps LIST        texture caps, any of pow2,mipmap,squareonly (or none)\n"
    "  --max-size N       largest texture width and height\n"
    "  --aspect N         largest aspect ratio (0: no limit)\n"
    "  --formats F1,...   the formats the device can create (D3DFMT_ names, the prefix may be left out)\n"
    "  --format F         the format asked for (default A8R8G8B8; UNKNOWN derives it from the picture)\n"
    "  --filter N         filter word for the stored levels (default 3, linear; -1 the library's default)\n"
    "  --mip-filter N     filter word for the other levels (default 3, linear; -1 the library's default)\n"
    "  --key 0xAARRGGBB   colour key (default 0: none)\n"
    "  --pool P           managed (default), default or systemmem\n"
    "  --json             one JSON object: {\"file\",\"ok\":true,\"width\",\"height\",\"levels\",\"format\"} or\n"
    "                     {\"file\",\"ok\":false,\"error\",\"name\",\"reason\"}\n"
    "  A failure exits 1.\n";

// What the user asked of the loader, apart from the device's own limits, which go into
// `DeviceConfig`. The defaults match the call that `check` makes, so a plain `load` shows the same
// texture that `check` reports on.
struct Request {
    std::string file, out_dir;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    D3DPOOL pool = D3DPOOL_MANAGED;
    DWORD filter = FILTER_LINEAR;
    DWORD mip_filter = FILTER_LINEAR;
    D3DCOLOR key = 0;
    bool json = false;
};

// The caps that `--caps` may switch. It serves as a mask, so the device's other texture caps
// survive the option.
constexpr DWORD CHOSEN_CAPS = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_SQUAREONLY;

// Splits at commas and drops empty parts: "a,,b" gives "a" and "b", and an empty text gives no
// parts.
std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // `start` may equal the length after a trailing comma. For "a," the second turn has `start` 2
    // and size 2; `substr(2)` is still valid there and yields an empty part, which is dropped
    // before the loop breaks.
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty()) parts.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// "-1" is recognised as text before the unsigned parse is tried. `filter` is written only on
// success.
bool parse_filter(const std::string& text, uint32_t& filter)
{
    if (text == "-1" || text == "default") {
        filter = DEFAULT_VALUE;
        return true;
    }
    uint32_t value = 0;
    const bool ok = qmd::parse_number(text, value);
    if (ok) filter = value;
    return ok;
}

// Reads the options into the request and the device configuration; false (with a message) on a bad one.
const std::vector<qv::cli::ToolOption> LOAD_OPTIONS = {
    {"caps", true}, {"max-size", true}, {"aspect", true}, {"formats", true}, {"format", true},
    {"filter", true}, {"mip-filter", true}, {"key", true}, {"pool", true}, {"json", false},
};

// Reads the parsed options into the request and the device configuration; false (with a message) on a bad one.
bool apply(const qv::cli::ParsedArguments& args, Request& request, qv::d3d8::DeviceConfig& config, std::string& error)
{
    // Several conditions below test the name and parse the value together. A known option with a
    // bad value therefore matches no branch and falls to the last `else`: `--max-size 0` parses
    // but fails `number > 0`, and ends as "bad value '0' for --max-size".
    for (const auto& [name, value] : args.options) {
        const std::string option = "--" + name;
        uint32_t number = 0;
        if (name == "json") {
            request.json = true;
        } else if (name == "caps") {
            // Starts from nothing, so the list states the full set of the three caps and does not
            // add to the device's defaults. "none" contributes no bit, which makes `--caps none`
            // clear all three.
            DWORD caps = 0;
            for (const std::string& cap : split(value)) {
                if (cap == "pow2") caps |= D3DPTEXTURECAPS_POW2;
                else if (cap == "mipmap") caps |= D3DPTEXTURECAPS_MIPMAP;
                else if (cap == "squareonly") caps |= D3DPTEXTURECAPS_SQUAREONLY;
                else if (cap != "none") {
                    error = "unknown cap '" + cap + "' (pow2, mipmap, squareonly or none)";
                    return false;
                }
            }
            // Clears the three switchable bits, then sets the chosen ones. If the device had POW2,
            // MIPMAP and some other bit, `--caps squareonly` leaves that other bit and SQUAREONLY.
            config.caps.TextureCaps = (config.caps.TextureCaps & ~CHOSEN_CAPS) | caps;
        } else if (name == "max-size" && qmd::parse_number(value, number) && number > 0) {
            config.caps.MaxTextureWidth = number;
            config.caps.MaxTextureHeight = number;
        } else if (name == "aspect" && qmd::parse_number(value, number)) {
            config.caps.MaxTextureAspectRatio = number;
        } else if (name == "formats") {
            // The given list replaces the device's own formats, so the clear must come before the
            // first `push_back`.
            config.texture_formats.clear();
            for (const std::string& format_text : split(value)) {
                D3DFORMAT format = D3DFMT_UNKNOWN;
                // UNKNOWN is a valid name but not something a device can create, so it is refused
                // here. `--format` below accepts it, as a request to derive the format from the
                // picture.
                if (!format_from_name(format_text.c_str(), &format) || format == D3DFMT_UNKNOWN) {
                    error = "unknown format '" + format_text + "'";
                    return false;
                }
                config.texture_formats.push_back(format);
            }
        } else if (name == "format") {
            if (!format_from_name(value.c_str(), &request.format)) {
                error = "unknown format '" + value + "'";
                return false;
            }
        } else if (name == "filter" && parse_filter(value, number)) {
            request.filter = number;
        } else if (name == "mip-filter" && parse_filter(value, number)) {
            request.mip_filter = number;
        } else if (name == "key" && qmd::parse_number(value, number)) {
            request.key = number;
        } else if (name == "pool" && (value == "managed" || value == "default" || value == "systemmem")) {
            // The condition has already limited the value to three words, so the last arm can only
            // mean "systemmem".
            request.pool = value == "managed" ? D3DPOOL_MANAGED : value == "default" ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
        } else {
            error = "bad value '" + value + "' for " + option;
            return false;
        }
    }
    // Checked after the options, so a bad option is reported ahead of a missing name.
    // `request.file` and `request.out_dir` are filled only when everything else was accepted.
    if (args.positional.size() != 2) {
        error = "expected FILE and OUTDIR";
        return false;
    }
    request.file = args.positional[0];
    request.out_dir = args.positional[1];
    return true;
}

// With `--json` the failure is written twice: as an object on standard output for a program, and
// as text on standard error for a person. `what`, the step that failed, appears only in the text.
void report_failure(const Request& request, HRESULT result, const char* what)
{
    if (request.json) {
        std::printf("{\"file\":%s,\"ok\":false,%s}\n", qmd::json_string(request.file).c_str(),
                    qmd::failure_json(request.file, result).c_str());
    }
    std::fprintf(stderr, "qmd-tool load: %s: %s: %s\n", request.file.c_str(), what,
                 qmd::failure_text(request.file, result).c_str());
}

}  // namespace

int run_load(int argc, char** argv)
{
    qv::cli::ParsedArguments args;
    int parse_status = EXIT_OK;
    if (!qmd::read_arguments("load", HELP, argc, argv, LOAD_OPTIONS, args, parse_status)) {
        return parse_status;
    }
    Request request;
    // Options overwrite only the fields they name, so the rest stays as the software device has
    // it. The configuration must be complete before `device.create`, which takes it.
    qv::d3d8::DeviceConfig config = qv::d3d8::default_device_config();
    std::string error;
    if (!apply(args, request, config, error)) {
        return qmd::usage_error("load", error);
    }
    qmd::HeadlessDevice device;
    if (!device.create(config, error)) {
        std::fprintf(stderr, "qmd-tool load: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    IDirect3DTexture8* texture = nullptr;
    HRESULT result = load_texture_file(device.device(), request.file.c_str(), 0, 0, 0, 0, request.format,
                                       request.pool, request.filter, request.mip_filter, request.key, nullptr,
                                       nullptr, &texture);
    if (FAILED(result)) {
        report_failure(request, result, "not loaded");
        return EXIT_FAILED;
    }
    // With an error code the call does not throw, and a folder that already exists is no error. If
    // the folder could not be made, the failure shows when `level-0.png` is written.
    std::error_code made;
    std::filesystem::create_directories(request.out_dir, made);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    const UINT levels = texture->GetLevelCount();
    int status = EXIT_OK;
    // Stops at the first level that fails; the PNGs written before it stay in the folder. Failures
    // set `status` instead of returning, so that control still reaches the `Release` at the end.
    for (UINT level = 0; level < levels && status == EXIT_OK; ++level) {
        std::vector<uint8_t> rgba;
        UINT width = 0, height = 0;
        result = qmd::level_to_rgba(texture, level, rgba, width, height);
        const std::string path = request.out_dir + "/level-" + std::to_string(level) + ".png";
        if (FAILED(result)) {
            // The temporary string lives until the call returns, so passing its `c_str()` is
            // valid; `report_failure` must not keep the pointer.
            report_failure(request, result, ("level " + std::to_string(level) + " cannot be shown as RGBA").c_str());
            status = EXIT_FAILED;
        } else if (!qmd::write_rgba_png(path, rgba, width, height, error)) {
            std::fprintf(stderr, "qmd-tool load: %s\n", error.c_str());
            status = EXIT_FAILED;
        }
    }
    // Printed only after every level was written, so `"ok":true` also vouches for the PNG files
    // and not just for the load.
    if (status == EXIT_OK && request.json) {
        std::printf("{\"file\":%s,\"ok\":true,\"width\":%u,\"height\":%u,\"levels\":%u,\"format\":\"%s\"}\n",
                    qmd::json_string(request.file).c_str(), desc.Width, desc.Height, levels, format_name(desc.Format));
    } else if (status == EXIT_OK) {
        // Levels count from 0, so the last file is `levels - 1`: four levels give "level-0.png ...
        // level-3.png".
        const std::string written = levels == 1 ? "level-0.png" : "level-0.png ... level-" + std::to_string(levels - 1) + ".png";
        std::printf("%s: %u x %u, %u level%s, %s; written to %s/%s\n", request.file.c_str(), desc.Width, desc.Height,
                    levels, levels == 1 ? "" : "s", format_name(desc.Format), request.out_dir.c_str(), written.c_str());
    }
    // The one place where the texture is released, passed on success and on a failed level alike.
    // An early return added above would have to release it too.
    texture->Release();
    return status;
}
