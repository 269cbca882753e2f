// What the qmd-tool subcommands share: a software device over the headless backend, pictures converted to
// 8-bit RGBA through the codecs and written as PNG, and the small parsing and JSON routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "d3d8/software_device.h"
#include "backends/headless/headless_backend.h"
#include "texture/texture.h"

namespace qmd {

// A software device on a headless backend, released (device, Direct3D object, backend) on destruction.
class HeadlessDevice {
public:
    HeadlessDevice() = default;
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;
    ~HeadlessDevice();
    bool create(const qv::d3d8::DeviceConfig& config, std::string& error);
    IDirect3DDevice8* device() const { return device_; }

private:
    qv::platform::HeadlessBackend backend_;
    IDirect3D8* d3d_ = nullptr;
    IDirect3DDevice8* device_ = nullptr;
};

// Converts width x height pixels of any format with a codec into R, G, B, A bytes, row after row.
HRESULT convert_to_rgba(const void* pixels, D3DFORMAT format, UINT pitch, UINT width, UINT height,
                        const PALETTEENTRY* palette, std::vector<uint8_t>& rgba);

// Writes width x height pixels of any format as an 8-bit RGBA PNG a band of rows at a time, so that no
// whole-picture RGBA copy is made (a 16384 x 16384 picture would need 1 GiB). E_FAIL from the conversion,
// E_OUTOFMEMORY, or an error text when the PNG could not be written.
HRESULT write_picture_png(const std::string& path, const void* pixels, D3DFORMAT format, UINT pitch, UINT width,
                          UINT height, const PALETTEENTRY* palette, std::string& error);

// One level of a texture as R, G, B, A bytes (locked read-only, converted with the codecs).
HRESULT level_to_rgba(IDirect3DTexture8* texture, UINT level, std::vector<uint8_t>& rgba, UINT& width, UINT& height);

// The game's fifteen texture files in slot order: "t.qmd", then "00.qmd" to "0d.qmd".
std::vector<std::string> game_file_names();

// Writes an 8-bit RGBA PNG; on failure `error` says why.
bool write_rgba_png(const std::string& path, const std::vector<uint8_t>& rgba, UINT width, UINT height,
                    std::string& error);

// "0x88760B59".
std::string hex_result(HRESULT result);
// A file's failure for people: "0x88760B59 TEXERR_UNRECOGNISED_IMAGE: PNG: the data ends early (truncated)".
std::string failure_text(const std::string& file, HRESULT result);
// The same as JSON members: "error":"0x88760B59","name":"TEXERR_UNRECOGNISED_IMAGE","reason":"...".
std::string failure_json(const std::string& file, HRESULT result);
// A JSON string literal, quotes included.
std::string json_string(const std::string& text);
// A decimal or 0x-prefixed hexadecimal number that fits 32 bits.
bool parse_number(const std::string& text, uint32_t& value);
// Reads a subcommand's arguments (after its name) with getopt_long. True to go on; false once it has printed
// the help or the version (status 0) or a usage error with the help (status 2).
// A usage error of a subcommand: "qmd-tool COMMAND: MESSAGE" and where its help is, on standard error;
// returns the usage status.
int usage_error(const char* command, const std::string& message);

bool read_arguments(const char* command, const char* help, int argc, char** argv,
                    const std::vector<qv::cli::ToolOption>& table, qv::cli::ParsedArguments& parsed, int& status);

}  // namespace qmd
