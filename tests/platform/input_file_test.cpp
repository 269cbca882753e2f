// Untrusted files are opened without blocking and read no further than their limit, whatever they are: a
// regular file, a folder, a FIFO nobody writes to, a pipe, a device without an end. Text from them prints with
// every control character escaped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "scratch_folder.h"
#include "system/input_file.h"
#include "system/printable_text.h"

namespace {

using qv::platform::InputKind;
using qv::platform::read_input_file;

constexpr size_t LIMIT = 1u << 20;

TEST(InputFile, EachKindOfFileIsReadOrRefusedAtOnce)
{
    const qv::test::ScratchFolder scratch("input-file");
    std::ofstream(scratch / "small") << "twelve bytes";
    std::ofstream(scratch / "large") << std::string(LIMIT + 1, 'x');
    ASSERT_EQ(::mkfifo(scratch.file("fifo").c_str(), 0600), 0);
    // A pipe that holds three bytes and has no writer left: it reads as those bytes, then ends.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "abc", 3), 3);
    ::close(ends[1]);
    const std::string pipe_path = "/proc/self/fd/" + std::to_string(ends[0]);

    struct Case {
        std::string path;
        InputKind kind;
        bool ok;
        std::string bytes_or_why;  // the bytes read, or what the error says after the path
    };
    const Case cases[] = {
        {scratch.file("small"), InputKind::RegularOnly, true, "twelve bytes"},
        {scratch.file("large"), InputKind::RegularOnly, false, ": larger than 1 MiB"},
        {scratch.file("missing"), InputKind::AllowStreams, false, ": No such file or directory"},
        {scratch.path().string(), InputKind::AllowStreams, false, ": is a folder, not a file"},
        // A FIFO without a writer would block a plain open for ever.
        {scratch.file("fifo"), InputKind::RegularOnly, false, ": is not a regular file (a device, pipe or socket)"},
        {scratch.file("fifo"), InputKind::AllowStreams, true, ""},
        {pipe_path, InputKind::AllowStreams, true, "abc"},
        {"/dev/null", InputKind::RegularOnly, false, ": is not a regular file"},
        // A device without an end stops at the limit: the bytes read count, not a size it never had.
        {"/dev/zero", InputKind::AllowStreams, false, ": larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        std::string bytes, error;
        const bool ok = read_input_file(c.path, LIMIT, c.kind, bytes, error);
        EXPECT_EQ(ok, c.ok) << c.path << ": " << error;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes_or_why) << c.path;
        } else {
            EXPECT_EQ(error.rfind(c.path + c.bytes_or_why, 0), 0u) << c.path << ": " << error;
            EXPECT_TRUE(bytes.empty()) << c.path;
        }
    }
    ::close(ends[0]);
}

TEST(InputFile, AStreamedFileIsHeldToItsLimit)
{
    const qv::test::ScratchFolder scratch("input-stream");
    const std::string text(100000, 'q');
    std::ofstream(scratch / "file") << text;
    uint64_t size = 0, sum = 0;
    std::string error;
    const auto add = [&sum](const uint8_t* data, size_t n) {
        for (size_t i = 0; i < n; ++i) sum += data[i];
    };
    ASSERT_TRUE(qv::platform::stream_regular_file(scratch.file("file"), text.size(), add, size, error)) << error;
    EXPECT_EQ(size, text.size());
    EXPECT_EQ(sum, text.size() * (uint64_t)'q');
    EXPECT_FALSE(qv::platform::stream_regular_file(scratch.file("file"), text.size() - 1, add, size, error));
    EXPECT_NE(error.find("larger than 99999 bytes"), std::string::npos) << error;
    EXPECT_FALSE(qv::platform::stream_regular_file("/dev/zero", text.size(), add, size, error));
}

TEST(PrintableText, ControlCharactersAndStrayBytesAreEscaped)
{
    const struct {
        std::string text;
        std::string printed;
    } cases[] = {
        {"00.qmd", "00.qmd"},
        // A title change and a clear screen, as a hostile header would hold them.
        {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
        {"a\tb\nc\rd\x7f", "a\\x09b\\x0ac\\x0dd\\x7f"},
        {"back\\slash", "back\\\\slash"},
        // Japanese passes whole; C1 controls (U+009B is CSI) and bytes outside UTF-8 do not.
        {"\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0", "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0"},
        {"\xc2\x9b" "31m", "\\xc2\\x9b" "31m"},
        {"\x9b" "31m", "\\x9b" "31m"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xe3\x82", "\\xe3\\x82"},              // a character cut short
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},     // a surrogate
        {"\xc0\xaf", "\\xc0\\xaf"},              // an over-long slash
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::platform::escape_control_characters(c.text), c.printed);
    }
}

}  // namespace
