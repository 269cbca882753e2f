// Recorded input the game reads back: every kept input of the journal and replay-script fuzz targets (seeds
// and reproducers) through parse_journal and the script reader, each with the outcome stated in a table, and the
// journal reader's limits at their edges: key and button codes of 255 and 256, and records that inflate to
// exactly 256 MiB and to one byte more.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "case_name.h"
#include "fuzz/journal_input.h"
#include "journal/journal_file.h"
#include "replay/script.h"

namespace {

namespace fs = std::filesystem;
using qv::platform::Journal;

const fs::path FUZZ = fs::path(QV_SOURCE_DIR) / "tests/fuzz";

std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A journal input of the fuzz target's form, parsed as the target parses it.
struct Parsed {
    bool accepted = false;
    Journal journal;
    std::string error;
};

Parsed parse_input(const std::string& input)
{
    Parsed p;
    std::string file;
    if (!fuzz_support::journal_file_of_input(reinterpret_cast<const uint8_t*>(input.data()), input.size(), file)) {
        p.error = "no journal in this input";
        return p;
    }
    p.accepted = qv::platform::parse_journal(reinterpret_cast<const uint8_t*>(file.data()), file.size(), p.journal,
                                             p.error);
    return p;
}

// ---- Journal inputs ---------------------------------------------------------------------------------------------

// Bare records in the fuzz target's second form (an odd first byte): compressed behind the least header.
std::string records(std::initializer_list<uint8_t> bytes)
{
    return std::string(1, '\x01') + std::string(bytes.begin(), bytes.end());
}

// Record bytes (see journal/records.h): a tag, then LEB128 varints. 255 is FF 01, 256 is 80 02.
constexpr uint8_t KEY_DOWN = 2, KEY_UP = 3, BUTTON_DOWN = 4, PRESENT = 10, END = 16;

struct JournalCase {
    const char* name;
    const char* file;   // under tests/fuzz, or null for `input`
    std::string input;
    bool accepted;
    bool complete;
    const char* message;   // how the refusal, or the note of a journal cut short, begins
    const char* part_of;   // a whole run whose records these are the start of, or null
};

const JournalCase JOURNAL_CASES[] = {
    // A window run recorded to its end.
    {"window run", "corpus/journal/window-run.qvj.bin", "", true, true, "", nullptr},
    // Its first 3360 bytes behind the form byte: the stream stops inside a deflate block.
    {"window run cut", "corpus/journal/window-run-cut.qvj.bin", "", true, false,
     "the journal was cut short after 3360 bytes; it replays its ", "corpus/journal/window-run.qvj.bin"},
    // The first 4096 bytes of its records, compressed whole: they end inside a record.
    {"window run records", "corpus/journal/window-run-records.bin", "", true, false,
     "the journal was cut short after ", "corpus/journal/window-run.qvj.bin"},
    // Records from byte 0: poll, window opened (13 1), window open (14 1), a mouse move to (319, -2), two polls,
    // a calendar reading, a poll, and at byte 15 a mouse move of 2^63 - 1 to the right.
    {"mouse step overflows the sum", "regressions/journal/mouse-step-overflows-the-sum", "", false, false,
     "record at byte 15 of the inflated records (frame 0): mouse position leaves the 32-bit range", nullptr},
    {"key code 255", nullptr, records({KEY_DOWN, 0xFF, 0x01, PRESENT, END}), true, true, "", nullptr},
    {"key code 256", nullptr, records({PRESENT, KEY_DOWN, 0x80, 0x02, PRESENT, END}), false, false,
     "record at byte 1 of the inflated records (frame 1): key code 256 is not 1 to 255", nullptr},
    {"key up 256", nullptr, records({KEY_UP, 0x80, 0x02, END}), false, false,
     "record at byte 0 of the inflated records (frame 0): key code 256 is not 1 to 255", nullptr},
    // A button record: the code, then the position's two steps.
    {"button code 255", nullptr, records({BUTTON_DOWN, 0xFF, 0x01, 0x02, 0x04, PRESENT, END}), true, true, "", nullptr},
    {"button code 256", nullptr, records({BUTTON_DOWN, 0x80, 0x02, 0x02, 0x04, END}), false, false,
     "record at byte 0 of the inflated records (frame 0): button code 256 is not 1 to 255", nullptr},
};

void PrintTo(const JournalCase& c, std::ostream* out) { *out << c.name; }

class JournalInputs : public ::testing::TestWithParam<JournalCase> {};

TEST_P(JournalInputs, ParseAsTheirBytesSay)
{
    const JournalCase& c = GetParam();
    const std::string input = c.file ? read_bytes(FUZZ / c.file) : c.input;
    ASSERT_FALSE(input.empty());
    const Parsed parsed = parse_input(input);
    ASSERT_EQ(parsed.accepted, c.accepted) << parsed.error;
    if (!c.accepted) {
        EXPECT_EQ(parsed.error.rfind(c.message, 0), 0u) << parsed.error;
        return;
    }
    EXPECT_EQ(parsed.journal.complete, c.complete);
    EXPECT_EQ(parsed.journal.truncation.rfind(c.message, 0), 0u) << parsed.journal.truncation;
    EXPECT_EQ(parsed.journal.truncation.empty(), c.complete);
    EXPECT_GT(parsed.journal.frames, 0u);
    if (c.part_of) {
        // Cut after its last whole frame: the start of the whole run's records, and fewer frames.
        const Parsed whole = parse_input(read_bytes(FUZZ / c.part_of));
        ASSERT_TRUE(whole.accepted) << whole.error;
        EXPECT_LT(parsed.journal.frames, whole.journal.frames);
        EXPECT_LT(parsed.journal.body.size(), whole.journal.body.size());
        EXPECT_EQ(whole.journal.body.compare(0, parsed.journal.body.size(), parsed.journal.body), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kept, JournalInputs, ::testing::ValuesIn(JOURNAL_CASES),
                         qv::test::NamedBy<&JournalCase::name>());

// ---- Script inputs ----------------------------------------------------------------------------------------------

struct ScriptCase {
    const char* file;  // under tests/fuzz
    size_t events;     // counted in the file: every line that is not blank or a comment
    uint64_t last_frame;
    size_t error_line;  // 0: the script is accepted
};

const ScriptCase SCRIPT_CASES[] = {
    {"corpus/replay_script/small.qvs", 4, 9, 0},
    {"corpus/replay_script/demo.qvs", 20, 1210, 0},
};

void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.file; }

class ScriptInputs : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptInputs, ParseAsTheirLinesSay)
{
    const ScriptCase& c = GetParam();
    const std::string text = read_bytes(FUZZ / c.file);
    ASSERT_FALSE(text.empty());
    const qv::replay::ScriptParseResult result = qv::replay::parse_script(text);
    ASSERT_EQ(result.ok, c.error_line == 0) << "line " << result.error_line << ": " << result.error;
    if (!result.ok) {
        EXPECT_EQ(result.error_line, c.error_line);
        return;
    }
    ASSERT_EQ(result.events.size(), c.events);
    EXPECT_EQ(result.events.back().frame, c.last_frame);
    EXPECT_EQ(result.events.back().action, qv::replay::ScriptAction::Close);
}

INSTANTIATE_TEST_SUITE_P(Kept, ScriptInputs, ::testing::ValuesIn(SCRIPT_CASES),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) {
                             return qv::test::case_name(info.param.file);
                         });

// An input kept for either target without an expected outcome would only be checked for not crashing.
TEST(KeptRecordedInputs, EveryKeptInputHasItsOutcomeListed)
{
    std::set<std::string> listed;
    for (const JournalCase& c : JOURNAL_CASES) {
        if (c.file) listed.insert(c.file);
    }
    for (const ScriptCase& c : SCRIPT_CASES) listed.insert(c.file);
    std::set<std::string> kept;
    for (const char* folder : {"corpus/journal", "corpus/replay_script", "regressions/journal",
                               "regressions/replay_script"}) {
        if (!fs::exists(FUZZ / folder)) continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(FUZZ / folder)) {
            if (entry.is_regular_file()) kept.insert(fs::relative(entry.path(), FUZZ).string());
        }
    }
    EXPECT_EQ(kept, listed);
}

// ---- The inflated-size cap ----------------------------------------------------------------------------------------

// A zlib stream of `count` zero bytes, made cheaply: one fully flushed raw block of 1 MiB of zeros stands for
// every whole MiB (a full flush forgets the window, so the block reads the same wherever it stands), then the
// rest, the header 78 01 and the Adler-32 of the zeros (its first sum stays 1, the second gains 1 a byte).
std::string zlib_zeros(size_t count)
{
    constexpr size_t BLOCK = size_t(1) << 20;
    constexpr int RAW_DEFLATE = -15, MEMORY_LEVEL = 8;
    constexpr uint32_t ADLER_MODULUS = 65521;
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, RAW_DEFLATE, MEMORY_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
        return "";
    }
    const std::string zeros(BLOCK, '\0');
    auto deflate_zeros = [&](size_t n, int flush) {
        std::string out(deflateBound(&z, n) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = (uInt)n;
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = (uInt)out.size();
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    std::string stream = "\x78\x01";
    const std::string first = deflate_zeros(BLOCK, Z_FULL_FLUSH), block = deflate_zeros(BLOCK, Z_FULL_FLUSH);
    for (size_t i = 0; i < count / BLOCK; ++i) stream += i == 0 ? first : block;
    stream += deflate_zeros(count % BLOCK, Z_FINISH);
    deflateEnd(&z);
    const uint32_t adler = (uint32_t)(count % ADLER_MODULUS) << 16 | 1u;
    for (int shift = 24; shift >= 0; shift -= 8) stream += (char)(uint8_t)(adler >> shift);
    return stream;
}

TEST(JournalInflateCap, RecordsOfExactly256MiBAreReadAndOneByteMoreIsRefused)
{
    const size_t cap = qv::platform::JOURNAL_MAX_BODY_BYTES;
    ASSERT_EQ(cap, size_t(256) << 20);
    for (const size_t size : {cap, cap + 1}) {
        SCOPED_TRACE(size);
        const std::string file = fuzz_support::JOURNAL_MINIMAL_HEADER + zlib_zeros(size);
        Journal journal;
        std::string error;
        EXPECT_FALSE(qv::platform::parse_journal(reinterpret_cast<const uint8_t*>(file.data()), file.size(), journal,
                                                 error));
        // Within the cap the whole stream inflates, checksum and all, and the first record (tag 0) is no record;
        // past it the records are not read.
        if (size == cap) {
            EXPECT_EQ(error, "record at byte 0 of the inflated records (frame 0): unknown record tag 0");
        } else {
            EXPECT_EQ(error.rfind("the records inflate to more than 256 MiB (byte ", 0), 0u) << error;
        }
    }
}

}  // namespace
