// qmd-tool from the outside: each command run as a process on fixture files, its output, exit status and the
// PNGs it writes (read back with libpng and compared with the fixtures' source pictures).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process_run.h"
#include "scratch_folder.h"

namespace {

// The tests drive the tool only through its command line: a test builds an argument string, run()
// hands it to a shell, and the captured streams and exit status are compared with exact text.
// Across the tests, status 0 goes with success, 1 with a file or folder that could not be used,
// and 2 with a wrong command line. Written PNGs come back through read_png_file() and are checked
// against the formula or bytes the input was made from. Tests that write files each take their own
// scratch folder, so none depends on another or on their order.
const std::string TOOL = std::string(QV_BINARY_DIR) + "/qmd-tool";
// The trailing slash lets a fixture name be appended directly. The tool prints paths as they were
// given, so expected output is built from the same prefix.
const std::string DATA = std::string(QV_SOURCE_DIR) + "/tests/data/texture/";

using ToolRun = qv::test::ProcessRun;

// The arguments are shell text: spaces separate them, and a path that contains one would have to
// be quoted by the caller. A tool that does not exit normally gives status -1, which matches none
// of the expected statuses.
ToolRun run(const std::string& arguments) { return qv::test::run_process(TOOL + " " + arguments); }

// Pixels are four bytes each, in rows without padding, so in a picture 5 wide the pixel (4, 2)
// starts at byte 4 * (2 * 5 + 4) = 56. The accessors do no range check, so a test has to assert
// the size before it reads pixels. They return int to compare with int formulas without sign
// warnings.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgba;
    int r(unsigned x, unsigned y) const { return rgba[4 * (y * width + x)]; }
    int g(unsigned x, unsigned y) const { return rgba[4 * (y * width + x) + 1]; }
    int b(unsigned x, unsigned y) const { return rgba[4 * (y * width + x) + 2]; }
    int a(unsigned x, unsigned y) const { return rgba[4 * (y * width + x) + 3]; }
};

// A file that cannot be opened or decoded gives a 0 x 0 picture instead of a failure here; the
// caller's size check is what reports it.
Picture read_png_file(const std::string& path)
{
    Picture picture;
    png_image image{};
    // libpng's simplified reader refuses a png_image whose version is not set, and expects the
    // other fields to be zero.
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str())) {
        // The format must be chosen between the two read calls, and before PNG_IMAGE_SIZE, which
        // computes from it. Asking for RGBA makes libpng expand grey, palette and alpha-less files
        // to the same four channels; 5 x 3 needs 60 bytes.
        image.format = PNG_FORMAT_RGBA;
        picture.width = image.width;
        picture.height = image.height;
        picture.rgba.resize(PNG_IMAGE_SIZE(image));
        // A row stride of 0 means tightly packed rows, as the accessors assume. On failure the
        // whole picture is reset, so a half-read file does not keep a plausible size.
        if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) picture = Picture{};
    }
    png_image_free(&image);
    return picture;
}

// Bytes of a file the reasons test writes.
std::string bytes_of(const std::string& path, size_t keep = std::string::npos)
{
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With the default, the whole file is returned; a number keeps only that many leading bytes,
    // which is how the cut-off files are made. A file that cannot be read gives an empty string.
    return all.substr(0, keep);
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a tool process can open the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(QmdTool, InfoListsEachFileOrItsFailure)
{
    // The unreadable file must not cost the other two their lines, although it alone decides the
    // exit status.
    ToolRun r = run("info " + DATA + "im_rgba.dds " + DATA + "im_grey.jpg " + DATA + "README.md");
    EXPECT_EQ(r.status, 1);  // one file failed
    EXPECT_NE(r.out.find("im_rgba.dds: dds D3DFMT_A8R8G8B8 5 x 3, 1 level, 1 face"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("im_grey.jpg: jpeg D3DFMT_L8 5 x 3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("README.md: 0x88760B59 TEXERR_UNRECOGNISED_IMAGE: no reader recognises these bytes\n"),
              std::string::npos)
        << r.out;

    // Here the folder itself is missing, which has its own code (0x80070003); a missing file in an
    // existing folder gives 0x80070002, as the decode test expects.
    r = run("info --json " + DATA + "im_pal_trns.png /no/such/file");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("{\"file\":\"" + DATA + "im_pal_trns.png\",\"ok\":true,\"reader\":\"png\",\"format\":"
                         "\"D3DFMT_P8\",\"width\":5,\"height\":3,\"levels\":1,\"faces\":1}\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{\"file\":\"/no/such/file\",\"ok\":false,\"error\":\"0x80070003\",\"name\":"
                         "\"ERROR_PATH_NOT_FOUND\",\"reason\":\"the folder does not exist\"}"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(run("info " + DATA + "im_rgb.tga").status, 0);
}

TEST(QmdTool, DecodeWritesTheSourcePictureAsRgba)
{
    const qv::test::ScratchFolder dir("qmd-tool");
    const ToolRun r = run("decode " + DATA + "im_rgba.tga " + dir.file("out.png"));
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture p = read_png_file(dir.file("out.png"));
    ASSERT_EQ(p.width, 5u);
    ASSERT_EQ(p.height, 3u);
    for (unsigned y = 0; y < 3; ++y) {
        for (unsigned x = 0; x < 5; ++x) {
            // The fixture pictures follow these formulas. At (4, 2) they give red 170, green 140,
            // blue (37 * 8 + 5) & 255 = 301 & 255 = 45 and alpha 240; that is the one pixel where
            // the mask changes anything.
            EXPECT_EQ(p.r(x, y), (int)(40 * x + 10));
            EXPECT_EQ(p.g(x, y), (int)(60 * y + 20));
            EXPECT_EQ(p.b(x, y), (int)((37 * x * y + 5) & 255));
            EXPECT_EQ(p.a(x, y), (int)((50 * x + 20 * y) & 255));
        }
    }
    const ToolRun missing = run("decode " + DATA + "none.png " + dir.file("x.png"));
    EXPECT_EQ(missing.status, 1);
    // decode reports its failure on standard error, while info puts a file's failure in its normal
    // listing.
    EXPECT_NE(missing.err.find("0x80070002 ERROR_FILE_NOT_FOUND"), std::string::npos) << missing.err;
}

// decode converts and writes a band of rows at a time: pictures taller than a band, with rows and 4 x 4 blocks
// that differ, come out whole and in place.
TEST(QmdTool, DecodeOfATallPictureKeepsEveryRowInPlace)
{
    const qv::test::ScratchFolder dir("qmd-tool");
    // The height stays below 256 so that a row's number fits one byte: red counts up and blue
    // counts down, and no two rows are alike.
    const unsigned height = 150;
    std::string ppm = "P6\n3 " + std::to_string(height) + "\n255\n";
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < 3; ++x) ppm += {(char)y, (char)(x * 80), (char)(255 - y)};
    }
    write_bytes(dir.file("tall.ppm"), ppm);
    ASSERT_EQ(run("decode " + dir.file("tall.ppm") + " " + dir.file("tall.png")).status, 0);
    const Picture p = read_png_file(dir.file("tall.png"));
    ASSERT_EQ(p.height, height);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < 3; ++x) {
            ASSERT_EQ(p.r(x, y), (int)y) << x << "," << y;
            ASSERT_EQ(p.g(x, y), (int)(x * 80));
            ASSERT_EQ(p.b(x, y), (int)(255 - y));
        }
    }
    // DXT1, 4 x 136: one flat block a block row, its red the block row's number (5 bits, widened to 8).
    const unsigned block_rows = 34;
    std::string dds = "DDS ";
    // DDS fields are little-endian, so the bytes go out lowest first whatever the machine's own
    // order.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) dds += (char)((v >> (8 * i)) & 0xFF); };
    // The header that follows the magic must come to exactly 124 bytes or the blocks would be read
    // from the wrong place: 7 words here, 11 reserved, 8 of pixel format and 5 of capabilities
    // make 31 words. Height comes before width.
    u32(124); u32(0x1007); u32(block_rows * 4); u32(4); u32(0); u32(0); u32(0);
    for (int i = 0; i < 11; ++i) u32(0);
    u32(32); u32(0x4); u32(0x31545844); for (int i = 0; i < 5; ++i) u32(0);
    u32(0x1000); for (int i = 0; i < 4; ++i) u32(0);
    for (unsigned row = 0; row < block_rows; ++row) {
        const uint32_t colour = (row & 31) << 11;
        // A block is two 5-6-5 colours and then 2-bit indices. Both colours are equal and the
        // indices are all 0, so the block is flat; row 5 gives 5 << 11 = 0x2800 and the word
        // 0x28002800.
        u32(colour | colour << 16);
        u32(0);
    }
    write_bytes(dir.file("tall.dds"), dds);
    ASSERT_EQ(run("decode " + dir.file("tall.dds") + " " + dir.file("dds.png")).status, 0);
    const Picture q = read_png_file(dir.file("dds.png"));
    ASSERT_EQ(q.height, block_rows * 4);
    for (unsigned y = 0; y < q.height; ++y) {
        const unsigned red5 = (y / 4) & 31;
        // Five bits widen to eight by repeating the top bits at the bottom, so 31 becomes 248 | 7
        // = 255 and 21 becomes 168 | 5 = 173.
        ASSERT_EQ(q.r(3, y), (int)(red5 << 3 | red5 >> 2)) << y;
        ASSERT_EQ(q.g(0, y), 0);
    }
}

TEST(QmdTool, LoadWritesEveryLevelWithTheChosenSizeAndFormat)
{
    const qv::test::ScratchFolder dir("qmd-tool");
    // The 5 x 3 source grows to the next powers of two, 8 x 4, and halves down to 1 x 1: widths 8,
    // 4, 2 and 1, so four levels and no fifth file.
    ToolRun r = run("load " + DATA + "im_rgb.png " + dir.path().string() + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"file\":\"" + DATA + "im_rgb.png\",\"ok\":true,\"width\":8,\"height\":4,\"levels\":4,"
                     "\"format\":\"D3DFMT_A8R8G8B8\"}\n");
    for (int level = 0; level < 4; ++level) {
        const Picture p = read_png_file(dir.file("level-" + std::to_string(level) + ".png"));
        EXPECT_EQ(p.width, 8u >> level) << level;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("level-4.png")));

    // No POW2: the picture's own size, one level, pixels as stored.
    const qv::test::ScratchFolder flat("qmd-tool");
    // The exact 32-bit format must win although a 16-bit one is listed first. The pixel checked
    // below, (4, 2), has the formula's own 170 and 140, which shows the picture was not resampled.
    r = run("load " + DATA + "im_rgb.png " + flat.path().string() + " --caps mipmap --formats X1R5G5B5,A8R8G8B8");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("5 x 3, 1 level, D3DFMT_A8R8G8B8"), std::string::npos) << r.out;
    const Picture p = read_png_file(flat.file("level-0.png"));
    ASSERT_EQ(p.width, 5u);
    EXPECT_EQ(p.r(4, 2), 170);
    EXPECT_EQ(p.g(4, 2), 140);

    // A device without A8R8G8B8 takes the best substitute; size and square caps clamp.
    const qv::test::ScratchFolder small("qmd-tool");
    // 5 x 3 would round up to 8 x 4; the limit of 4 and the square rule bring it to 4 x 4. Again
    // the second listed format is expected, so list order does not decide.
    r = run("load " + DATA + "im_rgb.png " + small.path().string() + " --formats R5G6B5,A4R4G4B4 --caps pow2,squareonly"
            " --max-size 4 --pool default --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"width\":4,\"height\":4,\"levels\":1,\"format\":\"D3DFMT_A4R4G4B4\""), std::string::npos)
        << r.out;

    r = run("load " + DATA + "README.md " + small.path().string() + " --json");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"file\":\"" + DATA + "README.md\",\"ok\":false,\"error\":\"0x88760B59\",\"name\":"
                     "\"TEXERR_UNRECOGNISED_IMAGE\",\"reason\":\"no reader recognises these bytes\"}\n");
    EXPECT_NE(r.err.find("TEXERR_UNRECOGNISED_IMAGE"), std::string::npos);
}

TEST(QmdTool, CheckReportsEachGameFile)
{
    const qv::test::ScratchFolder dir("qmd-tool");
    // The names say nothing about the contents: a PNG, a DDS and a text file all get the game's
    // extension, and the reader is picked from the bytes.
    std::filesystem::copy_file(DATA + "im_rgb.png", dir.file("t.qmd"));
    std::filesystem::copy_file(DATA + "im_rgba.dds", dir.file("0d.qmd"));
    std::filesystem::copy_file(DATA + "README.md", dir.file("03.qmd"));
    const ToolRun r = run("check " + dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("t.qmd   loaded 8 x 4, 4 levels, D3DFMT_A8R8G8B8 (from png D3DFMT_X8R8G8B8 5 x 3)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("0d.qmd  loaded 8 x 4"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("03.qmd  not loaded: 0x88760B59 TEXERR_UNRECOGNISED_IMAGE: no reader recognises these bytes"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("00.qmd  not loaded: 0x80070002 ERROR_FILE_NOT_FOUND: the file does not exist"),
              std::string::npos)
        << r.out;
    size_t lines = 0;
    for (char c : r.out) lines += c == '\n';
    // One line for each of the game's 15 files, whether present or not: only three were copied,
    // and the rest are reported as missing.
    EXPECT_EQ(lines, 15u);

    // The same as one JSON object a line.
    const ToolRun json = run("check --json " + dir.path().string());
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("{\"file\":\"" + dir.file("t.qmd") + "\",\"ok\":true,\"width\":8,\"height\":4,\"levels\":4,"
                            "\"format\":\"D3DFMT_A8R8G8B8\",\"reader\":\"png\",\"picture_format\":\"D3DFMT_X8R8G8B8\","
                            "\"picture_width\":5,\"picture_height\":3}\n"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"file\":\"" + dir.file("00.qmd") + "\",\"ok\":false,\"error\":\"0x80070002\",\"name\":"
                            "\"ERROR_FILE_NOT_FOUND\",\"reason\":\"the file does not exist\"}\n"),
              std::string::npos)
        << json.out;
    lines = 0;
    for (char c : json.out) lines += c == '\n';
    EXPECT_EQ(lines, 15u);
}

// Every failure names the code and says in words what is wrong with the file; where one reader recognised
// the file, its own reason.
TEST(QmdTool, FailuresSayWhatIsWrongWithTheFile)
{
    const qv::test::ScratchFolder dir("qmd-tool");
    const std::string jpeg = bytes_of(DATA + "im_rgb.jpg");
    // A 2 x 2 bitmap with bit fields but only the 40-byte header.
    std::string bitfields = std::string("BM") + std::string("\x3E\0\0\0\0\0\0\0\x36\0\0\0", 12);
    bitfields += std::string("\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x10\0\x03\0\0\0", 20) + std::string(20, '\0');
    bitfields += std::string(8, '\0');  // two rows of two 16-bit pixels
    struct Case {
        const char* name;
        std::string bytes;  // empty with folder set: a folder of that name
        bool folder;
        const char* said;
    };
    const Case cases[] = {
        {"empty.qmd", "", false, "0x800703EE ERROR_FILE_INVALID: the file is empty"},
        {"folder.qmd", "", true, "0x80070005 ERROR_ACCESS_DENIED: this is a folder"},
        {"cut.png", bytes_of(DATA + "im_rgb.png", 60), false,
         "0x88760B59 TEXERR_UNRECOGNISED_IMAGE: PNG: the data ends early (truncated)"},
        {"cut.jpg", jpeg.substr(0, 100), false,
         "0x88760B59 TEXERR_UNRECOGNISED_IMAGE: JPEG: the data ends early (truncated)"},
        {"cmyk.jpg", bytes_of(DATA + "im_cmyk.jpg"), false,
         "0x88760B59 TEXERR_UNRECOGNISED_IMAGE: JPEG: CMYK JPEG files are not supported: save as RGB"},
        {"sixteen.ppm", std::string("P6\n1 1\n65535\n") + std::string(6, '\0'), false,
         "0x88760B59 TEXERR_UNRECOGNISED_IMAGE: PPM: maximum value 65535 is above 255"},
        {"fields.bmp", bitfields, false,
         "0x88760B59 TEXERR_UNRECOGNISED_IMAGE: BMP: bit fields need a header of 108 bytes or more; this one has 40"},
        {"notes.txt", "just some words, not a picture\n", false,
         "0x88760B59 TEXERR_UNRECOGNISED_IMAGE: no reader recognises these bytes"},
    };
    std::string arguments = "info";
    for (const Case& c : cases) {
        if (c.folder) {
            std::filesystem::create_directory(dir.file(c.name));
        } else {
            write_bytes(dir.file(c.name), c.bytes);
        }
        arguments += " " + dir.file(c.name);
    }
    // All the cases go through a single run, so a failure of one kind must not stop the files
    // after it from being reported.
    const ToolRun r = run(arguments);
    EXPECT_EQ(r.status, 1);
    for (const Case& c : cases) {
        EXPECT_NE(r.out.find(dir.file(c.name) + ": " + c.said), std::string::npos) << c.name << "\n" << r.out;
    }
    // A JPEG missing only its end marker has all its data: it decodes.
    write_bytes(dir.file("no-end.jpg"), jpeg.substr(0, jpeg.size() - 2));
    EXPECT_EQ(run("info " + dir.file("no-end.jpg")).status, 0);
    const ToolRun decoded = run("decode " + dir.file("cut.png") + " " + dir.file("out.png"));
    EXPECT_EQ(decoded.status, 1);
    EXPECT_NE(decoded.err.find("PNG: the data ends early (truncated)"), std::string::npos) << decoded.err;
}

TEST(QmdTool, CheckOfAFolderThatIsNotThereSaysSoOnce)
{
    const ToolRun missing = run("check /no/such/folder");
    EXPECT_EQ(missing.status, 1);
    // The missing folder is reported once on standard error, not as 15 missing files on standard
    // output.
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "qmd-tool check: /no/such/folder: the folder does not exist\n");
    const ToolRun file = run("check " + DATA + "im_rgb.png");
    EXPECT_EQ(file.status, 1);
    EXPECT_NE(file.err.find("this is not a folder"), std::string::npos) << file.err;
}

TEST(QmdTool, HelpAndUsageErrors)
{
    // The trailing spaces separate the command from the option; the empty entry asks for the
    // tool's general help.
    for (const char* command : {"", "info ", "decode ", "load ", "check "}) {
        const ToolRun help = run(std::string(command) + "--help");
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_NE(help.out.find("usage: qmd-tool"), std::string::npos) << command;
    }
    const ToolRun none = run("");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "qmd-tool: no command given\nTry 'qmd-tool --help' for more information.\n");
    // A usage error is the fault in one line and where the help is in another, not the whole help.
    const ToolRun stray = run("decode onlyone");
    EXPECT_EQ(stray.err, "qmd-tool decode: expected FILE and OUT.png\n"
                         "Try 'qmd-tool decode --help' for more information.\n");
    EXPECT_EQ(run("frobnicate").status, 2);
    EXPECT_EQ(run("decode onlyone").status, 2);
    // Status 2, not 1, shows that a bad option value counts as a usage error and not as a failure
    // of the file.
    EXPECT_EQ(run("load a b --pool nowhere").status, 2);
    EXPECT_EQ(run("load a b --formats A8R8G8B8,NOPE").status, 2);
    for (const char* command : {"--version", "info --version", "check -V"}) {
        const ToolRun version = run(command);
        EXPECT_EQ(version.status, 0) << command;
        // rfind from position 0 can match only at the start, so this tests a prefix: any minor
        // version passes, but another major version does not.
        EXPECT_EQ(version.out.rfind("qmd-tool 1.", 0), 0u) << command << ": " << version.out;
    }
    const ToolRun unknown = run("info --frob a");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown option '--frob'"), std::string::npos) << unknown.err;
    EXPECT_EQ(run("--frob").status, 2);
    EXPECT_EQ(run("load a b --pool=nowhere").status, 2);
    const ToolRun bad_key = run("load a b --key 0xGG");
    EXPECT_EQ(bad_key.status, 2);
    EXPECT_NE(bad_key.err.find("bad value '0xGG' for --key"), std::string::npos) << bad_key.err;
}

}  // namespace

namespace {

// The files the build paints for the game: every one must load as the game loads it.
TEST(QmdTool, CheckPassesOnTheGamesOwnFiles)
{
    const std::string folder = std::string(QV_BINARY_DIR) + "/game";
    // This one file stands for the whole painted folder; without it the test is skipped, not
    // failed.
    if (!std::filesystem::exists(folder + "/t.qmd")) GTEST_SKIP() << "the build has not painted " << folder;
    const ToolRun r = run("check " + folder);
    EXPECT_EQ(r.status, 0) << r.out;
    size_t loaded = 0;
    // The spaces on both sides matter: a failure prints " not loaded: ", where a colon follows the
    // word, so it is not counted.
    for (size_t at = r.out.find(" loaded "); at != std::string::npos; at = r.out.find(" loaded ", at + 1)) ++loaded;
    EXPECT_EQ(loaded, 15u) << r.out;
}

}  // namespace

namespace {

// Without a folder, check looks where the installed game looks: the player's folder first, file by file.
TEST(QmdTool, CheckWithoutFolderSaysWhereEachFileCameFrom)
{
    const qv::test::ScratchFolder scratch("qmd-xdg");
    const std::filesystem::path& data_home = scratch.path();
    std::filesystem::create_directories(data_home / "quorvane");
    std::filesystem::copy_file(DATA + "im_grey.tga", data_home / "quorvane" / "03.qmd");
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The value is copied because setenv may invalidate the pointer getenv returned; after that,
    // the pointer only tells whether the variable was set.
    const std::string previous = saved ? saved : "";
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    const ToolRun r = run("check");
    // The environment is restored before any check, and a variable that was unset is removed
    // again, not left empty.
    if (saved) setenv("XDG_DATA_HOME", previous.c_str(), 1); else unsetenv("XDG_DATA_HOME");

    const std::string user_file = (data_home / "quorvane" / "03.qmd").string();
    EXPECT_NE(r.out.find("03.qmd  loaded "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[user folder: " + user_file + "]\n"), std::string::npos) << r.out;
    size_t lines = 0;
    for (char c : r.out) lines += c == '\n';
    // Where the other 14 files come from depends on the machine, so only the number of lines is
    // fixed and the exit status is not checked.
    EXPECT_EQ(lines, 15u);
    EXPECT_EQ(run("check a b").status, 2);
}

}  // namespace
