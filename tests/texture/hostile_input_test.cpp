// Hostile bytes through decode_image and load_texture_from_memory: every image input the fuzzers ever failed on
// (tests/fuzz/regressions), each with the outcome its bytes call for, and every fixture, whole, cut at every
// length, and with each of its first 64 bytes flipped, zeroed or set to 255, each of which must decode to a
// readable picture or fail with a listed code; the sanitizer build (make test-sanitize) turns any read outside
// the bytes or leak into a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "d3d8/software_device.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/load_request.h"
#include "backends/headless/headless_backend.h"
#include "texture/decode_fixtures.h"
#include "texture/diagnosis.h"
#include "texture/explain.h"
#include "texture/mapped_file.h"
#include "case_name.h"
#include "scratch_folder.h"

#include <fcntl.h>
#include <unistd.h>

using namespace qv::test;
namespace fs = std::filesystem;

namespace {

constexpr size_t HEADER_BYTES = 64;      // bytes of each fixture changed one at a time
constexpr size_t MAX_CUTS = 300;         // lengths tried for a file longer than this
const BYTE BYTE_CHANGES[] = {0x00, 0xFF};  // besides the bit flip

// Failure codes the loader and decoder may report (the loader's result table, plus the allocation failures
// of a device or reader that runs out of memory).
const std::set<HRESULT> LOAD_FAILURES = {D3DERR_INVALIDCALL, D3DERR_NOTAVAILABLE, TEXERR_UNRECOGNISED_IMAGE,
                                         E_FAIL, E_OUTOFMEMORY, D3DERR_OUTOFVIDEOMEMORY};

std::vector<fs::path> files_under(const fs::path& dir)
{
    std::vector<fs::path> out;
    if (fs::exists(dir)) {
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (entry.is_regular_file()) out.push_back(entry.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The lengths a file is cut at: all of them for small files, else an even spread that keeps the first and
// last few (where headers and final bytes are checked).
std::vector<size_t> cut_lengths(size_t size)
{
    std::vector<size_t> out;
    if (size <= MAX_CUTS) {
        for (size_t n = 0; n < size; ++n) out.push_back(n);
        return out;
    }
    for (size_t k = 0; k < MAX_CUTS; ++k) out.push_back(k * size / MAX_CUTS);
    for (size_t n = 0; n < 16; ++n) {
        out.push_back(n);
        out.push_back(size - 1 - n);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Every variant of a file that the sweep feeds in, with a label for failure messages.
template <class F>
void for_each_variant(const Bytes& whole, F visit)
{
    visit(whole, std::string("whole"));
    for (size_t n : cut_lengths(whole.size())) {
        visit(Bytes(whole.begin(), whole.begin() + (ptrdiff_t)n), "cut at " + std::to_string(n));
    }
    for (size_t i = 0; i < std::min(HEADER_BYTES, whole.size()); ++i) {
        Bytes changed = whole;
        changed[i] ^= 0xFF;
        visit(changed, "byte " + std::to_string(i) + " flipped");
        for (BYTE value : BYTE_CHANGES) {
            changed = whole;
            changed[i] = value;
            visit(changed, "byte " + std::to_string(i) + " set to " + std::to_string(value));
        }
    }
}

// decode_image over exactly these bytes (their own allocation, so that a read past them is caught). A success
// must describe a picture whose every byte can be read; a failure must be the one code decode_image reports.
::testing::AssertionResult decodes_or_fails_cleanly(const Bytes& bytes)
{
    const Bytes copy(bytes);
    DecodedImage image;
    ImageInfo info{};
    const HRESULT result = decode_image(&image, copy.empty() ? nullptr : copy.data(), (UINT)copy.size(), &info);
    if (SUCCEEDED(result)) {
        if (result != S_OK || info.width != (UINT)image.right || info.height != (UINT)image.bottom ||
            image.right <= 0 || image.bottom <= 0) {
            return ::testing::AssertionFailure() << "success with a bad record, result " << result_name(result);
        }
        volatile unsigned sum = fuzz_support::touch_picture(&image);
        (void)sum;
        return ::testing::AssertionSuccess();
    }
    const HRESULT expected = copy.empty() ? D3DERR_INVALIDCALL : TEXERR_UNRECOGNISED_IMAGE;
    if (result != expected) return ::testing::AssertionFailure() << "failed with " << result_name(result);
    return ::testing::AssertionSuccess();
}

// One software device per kind the loader fuzz target knows, over a headless window.
class HostileInput : public ::testing::Test {
protected:
    qv::platform::HeadlessBackend backend;
    IDirect3D8* d3d[fuzz_support::DEVICE_KINDS] = {};
    IDirect3DDevice8* device[fuzz_support::DEVICE_KINDS] = {};

    void SetUp() override
    {
        qv::platform::set_backend(&backend);
        ASSERT_TRUE(backend.open_window("hostile input", 640, 480));
        for (int kind = 0; kind < fuzz_support::DEVICE_KINDS; ++kind) {
            d3d[kind] = qv::d3d8::create_direct3d(fuzz_support::device_config(kind));
            ASSERT_NE(d3d[kind], nullptr);
            D3DPRESENT_PARAMETERS p = qv::d3d8::windowed_present_parameters();
            ASSERT_EQ(d3d[kind]->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                              D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device[kind]),
                      D3D_OK);
        }
    }
    void TearDown() override
    {
        for (int kind = 0; kind < fuzz_support::DEVICE_KINDS; ++kind) {
            if (device[kind]) device[kind]->Release();
            if (d3d[kind]) d3d[kind]->Release();
        }
        qv::platform::set_backend(nullptr);
    }

    ::testing::AssertionResult loads_or_fails_cleanly(const Bytes& bytes, const fuzz_support::LoadRequest& request)
    {
        const Bytes copy(bytes);
        HRESULT result = S_OK;
        if (!fuzz_support::load_keeps_contract(device[request.device_kind], copy.data(), copy.size(), request,
                                               &result)) {
            return ::testing::AssertionFailure() << "out-pointer broken, result " << result_name(result);
        }
        if (FAILED(result) && !LOAD_FAILURES.count(result)) {
            return ::testing::AssertionFailure() << "unlisted failure " << result_name(result);
        }
        return ::testing::AssertionSuccess();
    }
};

// The game's own request, and one that takes every default, keys, wants both out-records and goes through the
// default pool on the block-compression device.
const fuzz_support::LoadRequest GAME_REQUEST{};
const fuzz_support::LoadRequest DEFAULTS_REQUEST{3, D3DFMT_UNKNOWN, DEFAULT_VALUE, DEFAULT_VALUE, 0xFF000000u,
                                                 D3DPOOL_DEFAULT, true, true};

const fs::path FIXTURES = fs::path(QV_SOURCE_DIR) / "tests/data/texture";
const fs::path REGRESSIONS = fs::path(QV_SOURCE_DIR) / "tests/fuzz/regressions";

// What a kept reproducer must do, read off its own bytes: the picture it decodes to, or the reader that
// recognises and refuses it with the reason it gives. The loader target's inputs begin with the two bytes that
// chose its device and request; the outcome is that of the file after them.
struct KeptReproducer {
    const char* file;  // under tests/fuzz/regressions
    size_t request_bytes;
    D3DFORMAT format;  // D3DFMT_UNKNOWN: refused
    UINT width, height, levels;
    const char* reader;  // the reader that took the file, or recognised and refused it; null: none knew it
    const char* reason;  // how the refusal's reason begins
};

constexpr KeptReproducer decodes(const char* file, const char* reader, D3DFORMAT format, UINT width, UINT height,
                                 UINT levels = 1)
{
    return {file, 0, format, width, height, levels, reader, ""};
}

constexpr KeptReproducer refused(const char* file, const char* reader, const char* reason)
{
    return {file, 0, D3DFMT_UNKNOWN, 0, 0, 0, reader, reason};
}

constexpr KeptReproducer loader_input(KeptReproducer picture)
{
    picture.request_bytes = fuzz_support::REQUEST_BYTES;
    return picture;
}

const KeptReproducer KEPT_REPRODUCERS[] = {
    // IHDR 16384 x 16384, 8-bit grey: one byte a pixel, 16384 x 16384 = 2^28 bytes, the whole picture budget.
    decodes("budget/grey-16384x16384.png", "png", D3DFMT_L8, 16384, 16384),
    // Information header 16384 x 16384, 8 bits, compression 1 (run-length): indices, 2^28 bytes again; the
    // data is one end-of-bitmap escape.
    decodes("budget/rle-16384x16384.bmp", "bmp", D3DFMT_P8, 16384, 16384),
    // Grey, 1375 x 1375 blocks a scan (11000 / 8 rounded up) = 1890625; 17 scans cover 32140625 blocks, the 18th
    // takes them past the 32 x 2^20 = 33554432 any scans may cover.
    refused("budget/scan-bomb-11000x11000-300-scans.jpg", "jpeg",
            "JPEG: 18 scans over 11000 x 11000 pass over more blocks"),
    // Grey, 1024 x 1024 blocks a scan: 32 scans make exactly 33554432, the 33rd passes it.
    refused("budget/scan-bomb-8192x8192-2000-scans.jpg", "jpeg", "JPEG: 33 scans over 8192 x 8192 pass over more blocks"),
    // Header 8 x 8, four mip levels of DXT1 (blocks of 8 bytes: 32 + 8 + 8 + 8 = 56 of the 160 data bytes);
    // the volume depth of 4 is not read, the caps name no cube face: one face.
    decodes("read_dds/volume-dxt1-8x8-depth-4-4-levels.dds", "dds", D3DFMT_DXT1, 8, 8, 4),
    // Start of frame: 3 rows of 5, three components; the data stops before the end-of-image marker.
    decodes("read_jpeg/missing-end-marker.jpg", "jpeg", D3DFMT_X8R8G8B8, 5, 3),
    // 64 x 64 blocks are few, but scan 101 comes first.
    refused("read_jpeg/scan-bomb-64x64-2000-scans.jpg", "jpeg", "JPEG: more than 100 scans"),
    // The start of frame that counts says 18959 rows of 35656 (0x4A0F, 0x8B48).
    refused("read_jpeg/sof-35656x18959.jpg", "jpeg",
            "JPEG: 35656 x 18959 is larger than the 16384 x 16384 a texture file may be"),
    // After IHDR a chunk says it holds 0x40000015 bytes; the file has 105.
    refused("read_png/chunk-length-1g.png", "png", "PNG: the data ends early (truncated)"),
    // Request bytes 0x64 0x04; then an 8-bit run-length bitmap of 5 x 8195.
    loader_input(decodes("load_texture/triangle-shrink-8195-rows.bin", "bmp", D3DFMT_P8, 5, 8195)),
    // Request bytes 0x64 0x04 (point filter, triangle mip filter); an 8-bit run-length bitmap of 10501 x 8195.
    // Each level is resampled from the whole picture, about 2 s here, a few minutes instrumented: a budget
    // file, not a seed.
    loader_input(decodes("budget/triangle-mips-10501x8195.bin", "bmp", D3DFMT_P8, 10501, 8195)),
};

// Kept inputs of targets that are not image readers: their own parsers' tests replay them.
const char* const NON_IMAGE_TARGETS[] = {"journal", "journal-budget", "replay_script"};

void PrintTo(const KeptReproducer& kept, std::ostream* out) { *out << kept.file; }

class KeptReproducers : public HostileInput, public ::testing::WithParamInterface<KeptReproducer> {};

TEST_P(KeptReproducers, DecodeAsTheirBytesSayAndLoadAlike)
{
    const KeptReproducer& kept = GetParam();
    const Bytes whole = read_file(REGRESSIONS / kept.file);
    ASSERT_GT(whole.size(), kept.request_bytes);
    const Bytes file(whole.begin() + (ptrdiff_t)kept.request_bytes, whole.end());

    DecodedImage image;
    ImageInfo info{};
    const char* reader = nullptr;
    qv::texture::DecodeDiagnosis diagnosis;
    const HRESULT result =
        qv::texture::decode_image_diagnosed(&image, file.data(), (UINT)file.size(), &info, &reader, &diagnosis);
    if (kept.format == D3DFMT_UNKNOWN) {
        EXPECT_EQ(result, TEXERR_UNRECOGNISED_IMAGE) << result_name(result);
        EXPECT_STREQ(diagnosis.reader ? diagnosis.reader : "", kept.reader ? kept.reader : "");
        EXPECT_EQ(diagnosis.reason.rfind(kept.reason, 0), 0u) << diagnosis.reason;
    } else {
        ASSERT_EQ(result, S_OK) << result_name(result) << ": " << diagnosis.reason;
        EXPECT_STREQ(reader, kept.reader);
        EXPECT_EQ(info.format, kept.format) << format_name(info.format);
        EXPECT_EQ(info.width, kept.width);
        EXPECT_EQ(info.height, kept.height);
        EXPECT_EQ(info.mip_levels, kept.levels);
        volatile unsigned sum = fuzz_support::touch_picture(&image);
        (void)sum;
    }
    image.reset();

    // A file that decodes loads with the game's request and with the one its fuzz input chose (the game's
    // device takes A8R8G8B8, and an RGB format stands in for a palette); one that does not is refused with the
    // decoder's code. With every default the picture's own format is asked of the block-compression device: it
    // makes DXT1, DXT3, DXT5, L8, A8L8 and P8, and nothing may stand in for an RGB picture there (DXT formats
    // replace nothing, and luminance and palette formats replace no RGB one).
    const D3DFORMAT BLOCK_DEVICE_FORMATS[] = {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_P8};
    const bool block_device_makes = std::find(std::begin(BLOCK_DEVICE_FORMATS), std::end(BLOCK_DEVICE_FORMATS),
                                              kept.format) != std::end(BLOCK_DEVICE_FORMATS);
    struct Load {
        fuzz_support::LoadRequest request;
        HRESULT expected;
    };
    const HRESULT decoded = kept.format == D3DFMT_UNKNOWN ? TEXERR_UNRECOGNISED_IMAGE : S_OK;
    std::vector<Load> loads = {{GAME_REQUEST, decoded},
                               {DEFAULTS_REQUEST, FAILED(decoded) || block_device_makes ? decoded : D3DERR_NOTAVAILABLE}};
    if (kept.request_bytes) loads.push_back({fuzz_support::load_request(whole[0], whole[1]), decoded});
    for (const Load& load : loads) {
        HRESULT loaded = S_OK;
        EXPECT_TRUE(fuzz_support::load_keeps_contract(device[load.request.device_kind], file.data(), file.size(),
                                                      load.request, &loaded));
        EXPECT_EQ(loaded, load.expected) << result_name(loaded) << ", device " << load.request.device_kind;
    }
}

INSTANTIATE_TEST_SUITE_P(Regressions, KeptReproducers, ::testing::ValuesIn(KEPT_REPRODUCERS),
                         [](const ::testing::TestParamInfo<KeptReproducer>& info) {
                             return case_name(info.param.file);
                         });

// A reproducer kept without an expected outcome would only be checked for not crashing.
TEST(KeptReproducerTable, NamesEveryImageReproducerKept)
{
    std::set<std::string> listed;
    for (const KeptReproducer& kept : KEPT_REPRODUCERS) listed.insert(kept.file);
    size_t kept_files = 0;
    for (const fs::path& path : files_under(REGRESSIONS)) {
        const std::string target = path.parent_path().filename().string();
        if (std::find(std::begin(NON_IMAGE_TARGETS), std::end(NON_IMAGE_TARGETS), target) != std::end(NON_IMAGE_TARGETS)) {
            continue;
        }
        ++kept_files;
        EXPECT_EQ(listed.count(fs::relative(path, REGRESSIONS).string()), 1u) << path << " has no expected outcome";
    }
    EXPECT_EQ(kept_files, listed.size()) << "a listed reproducer is missing from " << REGRESSIONS;
}

TEST_F(HostileInput, EveryFixtureCutShortOrWithAHeaderByteChangedFailsCleanlyOrDecodes)
{
    const std::vector<fs::path> fixtures = files_under(FIXTURES);
    ASSERT_FALSE(fixtures.empty());
    for (const fs::path& path : fixtures) {
        const Bytes whole = read_file(path);
        for_each_variant(whole, [&](const Bytes& bytes, const std::string& what) {
            ASSERT_TRUE(decodes_or_fails_cleanly(bytes)) << path.filename() << " " << what;
            ASSERT_TRUE(loads_or_fails_cleanly(bytes, GAME_REQUEST)) << path.filename() << " " << what;
            ASSERT_TRUE(loads_or_fails_cleanly(bytes, DEFAULTS_REQUEST)) << path.filename() << " " << what;
        });
    }
}

// A file on disk for the tests below, removed with the object.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes)
    {
        std::ofstream(path_, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }
    const std::string& path() const { return path_; }

private:
    qv::test::ScratchFolder folder_{"hostile"};
    std::string path_ = folder_.file("picture.qmd");
};

// A texture file cut to almost nothing while it is mapped (Linux allows it; Windows refuses): the load goes on
// over the bytes it has, reading the whole view, and never faults.
TEST_F(HostileInput, FileShrunkWhileMappedIsStillReadWhole)
{
    const Bytes whole = read_file(FIXTURES / "im_rgb.png");
    TempFile file(whole);
    MappedFile mapped;
    ASSERT_EQ(mapped.open(file.path().c_str()), S_OK);
    ASSERT_EQ(mapped.size, (DWORD)whole.size());
    const int writer = open(file.path().c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(ftruncate(writer, 0), 0);
    close(writer);
    unsigned sum = 0, expected = 0;
    for (DWORD i = 0; i < mapped.size; ++i) sum += mapped.view[i];
    for (BYTE b : whole) expected += b;
    EXPECT_EQ(sum, expected);
    DecodedImage image;
    EXPECT_EQ(decode_image(&image, mapped.view, mapped.size, nullptr), S_OK);
    EXPECT_EQ(image.right, 5);
    // Opened again now, the file is empty.
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(load_texture_file(device[0], file.path().c_str(), 0, 0, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                FILTER_LINEAR, FILTER_LINEAR, 0, nullptr, nullptr, &texture),
              HRESULT_FROM_WIN32(ERROR_FILE_INVALID));
    EXPECT_EQ(texture, nullptr);
}

// A size that does not fit 32 bits is refused before anything is mapped: exactly 4 GiB, and 4 GiB plus the
// bytes of a real file (whose high word would otherwise be dropped and the first bytes loaded as the file).
TEST_F(HostileInput, FilesOfFourGibibytesOrMoreAreRefusedBeforeMapping)
{
    const Bytes picture = read_file(FIXTURES / "im_rgb24.bmp");
    for (const uint64_t extra : {(uint64_t)0, (uint64_t)picture.size()}) {
        TempFile file(picture);
        if (truncate(file.path().c_str(), (off_t)((uint64_t(1) << 32) + extra)) != 0) {
            GTEST_SKIP() << "no sparse 4 GiB file here";
        }
        MappedFile mapped;
        EXPECT_EQ(mapped.open(file.path().c_str()), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) << extra;
        EXPECT_EQ(mapped.view, nullptr);
        EXPECT_EQ(explain_texture_failure(file.path().c_str(), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)),
                  "the file is 4 GiB or larger: a texture file must be smaller");
    }
}

// A reader that recognised the file says why it then gave up; the loader's code stays the same.
struct DiagnosedCase {
    const char* name;
    Bytes bytes;
    const char* reader;
    const char* reason;  // how the reason begins
};

Bytes cut(const Bytes& bytes, size_t keep) { return Bytes(bytes.begin(), bytes.begin() + (ptrdiff_t)keep); }

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_F(HostileInput, RecognisedFilesThatFailSayWhy)
{
    Bytes bitfields = read_file(FIXTURES / "im_rgb24.bmp");
    bitfields[14 + 16] = 3;  // compression: bit fields, in a 40-byte header
    Bytes partial_cube = read_file(FIXTURES / "im_rgba.dds");
    partial_cube[112] = 0x00;
    partial_cube[113] = 0x04;  // one cube face bit
    const DiagnosedCase cases[] = {
        {"png cut at 60", cut(read_file(FIXTURES / "im_rgb.png"), 60), "png", "PNG: the data ends early (truncated)"},
        {"16-bit ppm", text("P6\n2 2\n65535\n" + std::string(24, '\0')), "ppm", "PPM: maximum value 65535 is above 255"},
        {"bit fields in a 40-byte header", bitfields, "bmp", "BMP: bit fields need a header of 108 bytes or more"},
        {"bmp cut short", cut(read_file(FIXTURES / "im_rgb24.bmp"), 80), "bmp", "BMP: the header says"},
        {"cmyk jpeg", read_file(FIXTURES / "im_cmyk.jpg"), "jpeg", "JPEG: CMYK JPEG files are not supported: save as RGB"},
        {"jpeg cut in its header", cut(read_file(FIXTURES / "im_rgb.jpg"), 100), "jpeg", "JPEG: the data ends early"},
        {"scan bomb", read_file(REGRESSIONS / "read_jpeg/scan-bomb-64x64-2000-scans.jpg"), "jpeg",
         "JPEG: more than 100 scans"},
        {"partial cube map", partial_cube, "dds", "DDS: a cube map needs all six faces"},
        {"tga cut short", cut(read_file(FIXTURES / "im_rgb.tga"), 40), "tga", "TGA: the data ends early"},
        {"no format at all", text("just some words, not a picture at all\n"), nullptr, ""},
    };
    for (const DiagnosedCase& c : cases) {
        DecodedImage image;
        qv::texture::DecodeDiagnosis diagnosis;
        EXPECT_EQ(qv::texture::decode_image_diagnosed(&image, c.bytes.data(), (UINT)c.bytes.size(), nullptr, nullptr,
                                                      &diagnosis),
                  TEXERR_UNRECOGNISED_IMAGE)
            << c.name;
        EXPECT_STREQ(diagnosis.reader ? diagnosis.reader : "", c.reader ? c.reader : "") << c.name;
        EXPECT_EQ(diagnosis.reason.rfind(c.reason, 0), 0u) << c.name << ": " << diagnosis.reason;
        // The same reason through the one table the tools and the game print from.
        TempFile file(c.bytes);
        const std::string said = explain_texture_failure(file.path().c_str(), TEXERR_UNRECOGNISED_IMAGE);
        EXPECT_EQ(said, c.reader ? diagnosis.reason : std::string("no reader recognises these bytes")) << c.name;
    }
    EXPECT_EQ(explain_texture_failure(FIXTURES.c_str(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), "this is a folder");
}

}  // namespace
