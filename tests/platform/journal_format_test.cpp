// The journal file: records written are the records read back (deltas, a wrapping clock, a calendar set back),
// a file cut anywhere replays up to its last whole frame, and damaged files are refused with a reason that
// names the header line or the byte.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <tuple>

#include "journal/hashes.h"
#include "journal/journal_file.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using qv::platform::Journal;
using qv::platform::JournalCursor;
using qv::platform::JournalHeader;
using qv::platform::JournalOp;
using qv::platform::JournalRecord;
using qv::platform::JournalWriter;

// Builds a record that carries only its op. The other builders start from it, so a field that an
// op doesn't use keeps the value a default-constructed record has. That matters because same()
// compares those unused fields too.
JournalRecord rec(JournalOp op)
{
    JournalRecord r;
    r.op = op;
    return r;
}
JournalRecord key(JournalOp op, int vk)
{
    JournalRecord r = rec(op);
    r.virtual_key = vk;
    return r;
}
JournalRecord mouse(JournalOp op, int vk, int x, int y)
{
    JournalRecord r = key(op, vk);
    r.x = x;
    r.y = y;
    return r;
}
// A clock record stands for a run of count readings. The count must be at least 1, since the
// parser refuses a clock run of 0.
JournalRecord clock(uint32_t ms, uint32_t count)
{
    JournalRecord r = rec(JournalOp::Clock);
    r.ms = ms;
    r.count = count;
    return r;
}
JournalRecord calendar(int64_t seconds)
{
    JournalRecord r = rec(JournalOp::Calendar);
    r.seconds = seconds;
    return r;
}

// A short run as the recorder would write it, with the awkward values: a clock about to wrap, a calendar that
// steps back, the mouse at negative and large positions.
std::vector<JournalRecord> sample_run()
{
    JournalRecord window = rec(JournalOp::OpenWindow);
    window.result = true;
    JournalRecord check = rec(JournalOp::WindowOpen);
    check.result = true;
    JournalRecord box = rec(JournalOp::MessageBox);
    box.box_hash = 0xDEADBEEFu;
    // The clock goes from 0xFFFFFFFF to 5, a step of 6 modulo 2^32, and the calendar goes back by
    // 10 seconds. Present and PresentFailed both end a frame, so the run has two frames. The three
    // records after PresentFailed belong to no whole frame and are there to be dropped when the
    // file is cut.
    return {window, check, rec(JournalOp::PollEmpty), calendar(1700000000), clock(0xFFFFFFF0u, 3),
            clock(0xFFFFFFFFu, 40000), clock(5, 1), rec(JournalOp::Present),
            key(JournalOp::KeyDown, 13), mouse(JournalOp::MouseMove, 0, -5, 70000), mouse(JournalOp::ButtonDown, 1, 639, 479),
            rec(JournalOp::PollEmpty), calendar(1699999990), box, clock(40, 2), rec(JournalOp::PresentFailed),
            key(JournalOp::KeyUp, 13), rec(JournalOp::Close), rec(JournalOp::PollEmpty)};
}

// Leaves out frame, which only checkpoints set here. A field added to JournalRecord has to be
// added here as well, or a round trip that loses it would still pass.
bool same(const JournalRecord& a, const JournalRecord& b)
{
    return a.op == b.op && a.virtual_key == b.virtual_key && a.x == b.x && a.y == b.y && a.ms == b.ms &&
           a.count == b.count && a.seconds == b.seconds && a.result == b.result && a.box_hash == b.box_hash;
}

class JournalFile : public ::testing::Test {
protected:
    // Writes `records`, with a checkpoint and a flush after each present, as the recorder does.
    std::string write(const std::vector<JournalRecord>& records, bool finish = true)
    {
        JournalHeader header;
        header.game_version = "1.4";
        header.settings = {{"render-scale", "2"}};
        header.textures = {{"t.qmd", true, 12, 0x0123456789abcdefull}, {"00.qmd", false, 0, 0}};
        std::string error;
        fs::path written = path_;
        {
            JournalWriter writer;
            EXPECT_TRUE(writer.open(path_.string(), header, error)) << error;
            uint64_t frames = 0;
            uint32_t ms = 0;
            int64_t seconds = 0;
            for (const JournalRecord& r : records) {
                writer.write(r);
                ms = r.op == JournalOp::Clock ? r.ms : ms;
                seconds = r.op == JournalOp::Calendar ? r.seconds : seconds;
                if (r.op == JournalOp::Present || r.op == JournalOp::PresentFailed) {
                    JournalRecord c = rec(JournalOp::Checkpoint);
                    c.frame = ++frames;
                    c.ms = ms;
                    c.seconds = seconds;
                    writer.write(c);
                    writer.flush();
                }
            }
            if (finish) {
                EXPECT_TRUE(writer.finish(error)) << error;
            } else {
                // As a killed recording leaves it: under its temporary name.
                writer.flush();
                written = writer.temporary_path();
            }
        }
        std::ifstream in(written, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static bool parse(const std::string& bytes, Journal& journal, std::string& error)
    {
        return qv::platform::parse_journal(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), journal,
                                           error);
    }

    qv::test::ScratchFolder scratch_{"journal"};
    fs::path path_ = scratch_ / "run.qvj";
};

TEST_F(JournalFile, RecordsReadBackAsWrittenWithTheHeader)
{
    const std::vector<JournalRecord> records = sample_run();
    const std::string bytes = write(records);
    Journal journal;
    std::string error;
    ASSERT_TRUE(parse(bytes, journal, error)) << error;
    EXPECT_TRUE(journal.complete);
    EXPECT_TRUE(journal.truncation.empty());
    EXPECT_EQ(journal.frames, 2u);
    EXPECT_EQ(journal.header.game_version, "1.4");
    ASSERT_EQ(journal.header.settings.size(), 1u);
    EXPECT_EQ(journal.header.settings[0].second, "2");
    ASSERT_EQ(journal.header.textures.size(), 2u);
    EXPECT_EQ(journal.header.textures[0].hash, 0x0123456789abcdefull);
    EXPECT_EQ(journal.header.textures[0].size, 12u);
    EXPECT_FALSE(journal.header.textures[1].present);

    JournalCursor cursor(journal.body);
    JournalRecord r;
    // The list holds no checkpoints although write() added two, so matching by index works only
    // while checkpoints are not handed out by the cursor.
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_TRUE(cursor.next(r)) << "record " << i;
        EXPECT_TRUE(same(r, records[i])) << "record " << i << " op " << (int)r.op;
    }
    // The end record is handed out once, as a record of its own, and only the call after it
    // returns false.
    ASSERT_TRUE(cursor.next(r));
    EXPECT_EQ(r.op, JournalOp::End);
    EXPECT_FALSE(cursor.next(r));
}

TEST_F(JournalFile, AFileCutAnywhereKeepsItsWholeFrames)
{
    const std::vector<JournalRecord> records = sample_run();
    const std::string bytes = write(records);
    // The marker is 6 characters long, so this is the offset of the first compressed byte. Cuts
    // before it are left out because a header without its data line is refused, not shortened.
    const size_t header_end = bytes.find("\ndata\n") + 6;
    uint64_t last_frames = 0;
    // The first cut leaves no compressed bytes at all and must still parse, with no frames. The
    // uncut file is not tried here.
    for (size_t cut = header_end; cut < bytes.size(); ++cut) {
        Journal journal;
        std::string error;
        ASSERT_TRUE(parse(bytes.substr(0, cut), journal, error)) << "cut at " << cut << ": " << error;
        // Only the compressed stream's checksum lost: every record is still there.
        if (journal.complete) {
            EXPECT_EQ(journal.frames, 2u);
            continue;
        }
        EXPECT_NE(journal.truncation.find("cut short"), std::string::npos) << journal.truncation;
        // Each cut keeps one byte more than the one before, so the number of whole frames may stay
        // the same or grow but must not fall.
        EXPECT_GE(journal.frames, last_frames) << "cut at " << cut;
        last_frames = journal.frames;
        // What is kept ends with the last whole frame.
        JournalCursor cursor(journal.body);
        JournalRecord r;
        uint64_t presents = 0;
        // End serves as a start value that cannot pass for a present. It is looked at only when at
        // least one present was read.
        JournalOp last = JournalOp::End;
        while (cursor.next(r)) {
            presents += r.op == JournalOp::Present || r.op == JournalOp::PresentFailed;
            last = r.op;
        }
        EXPECT_EQ(presents, journal.frames);
        if (presents > 0) {
            // Input or clock records after the last present would belong to a frame that was never
            // finished, so they must be gone from the body.
            EXPECT_TRUE(last == JournalOp::Present || last == JournalOp::PresentFailed);
        }
    }
    // Flushed after every frame, so the first frame survives any cut past its flush.
    EXPECT_EQ(last_frames, 2u);
}

TEST_F(JournalFile, UnfinishedJournalSaysSoAndKeepsItsFrames)
{
    // sample_run() goes on after its second present, yet the count stays at 2, because only a
    // present completes a frame.
    const std::string bytes = write(sample_run(), /*finish=*/false);
    Journal journal;
    std::string error;
    ASSERT_TRUE(parse(bytes, journal, error)) << error;
    EXPECT_FALSE(journal.complete);
    EXPECT_EQ(journal.frames, 2u);
    EXPECT_FALSE(journal.truncation.empty());
}

// Compresses `records` (raw bytes) behind a valid header, for journals the writer would never make.
std::string hand_made(const std::string& records, const std::string& header = "quorvane-journal 1\ngame 1.4\ndata\n")
{
    // compressBound() gives the largest size the output can need. compress() takes size as the
    // room available and replaces it with the length it used, which is why the string is cut to
    // size afterwards.
    uLongf size = compressBound((uLong)records.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(records.data()),
             (uLong)records.size());
    out.resize(size);
    return header + out;
}

// One damaged file and the text its refusal must contain. The bytes are a std::string and not a C
// string because the hand-made bodies contain zero bytes.
struct BadJournal {
    const char* name;
    std::string bytes;
    const char* reason;  // a part of the error
};

// Shown by name in test lists, not as a dump of its bytes.
void PrintTo(const BadJournal& c, std::ostream* out) { *out << c.name; }

// Takes ints so that values such as 0x80 can be listed without a narrowing error. Appending one
// byte at a time keeps zeros, which a C string would end at.
std::string body_of(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) {
        s += (char)(uint8_t)b;
    }
    return s;
}

class JournalRefused : public ::testing::TestWithParam<BadJournal> {};

TEST_P(JournalRefused, WithItsReasonAndPlace)
{
    const BadJournal& c = GetParam();
    Journal journal;
    std::string error;
    EXPECT_FALSE(qv::platform::parse_journal(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), journal,
                                             error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
}

// The tag byte of a record is the numeric value of its op. The cases below write other tags as
// plain numbers, so renumbering JournalOp changes what those cases test.
const uint8_t END = (uint8_t)JournalOp::End;
const uint8_t PRESENT = (uint8_t)JournalOp::Present;

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalRefused,
    ::testing::Values(
        BadJournal{"Empty", "", "line 1: not a Quorvane journal"},
        BadJournal{"OtherFile", "\x89PNG\r\n\x1a\n....", "line 1: not a Quorvane journal"},
        BadJournal{"NewerVersion", "quorvane-journal 2\ndata\n", "line 1: journal format version \"2\""},
        BadJournal{"NoDataLine", "quorvane-journal 1\ngame 1.4\n", "line 3: the header ends"},
        BadJournal{"BadTexture", "quorvane-journal 1\ntexture t.qmd 12 xyz\ndata\n", "line 2: bad texture"},
        BadJournal{"BadSetting", "quorvane-journal 1\nsetting threads\ndata\n", "line 2: a setting needs"},
        BadJournal{"NotCompressed", "quorvane-journal 1\ndata\nhello", "damaged at byte"},
        BadJournal{"UnknownTag", hand_made(body_of({PRESENT, 99, END})), "byte 1 of the inflated records (frame 1): unknown record tag 99"},
        BadJournal{"KeyCodeZero", hand_made(body_of({2, 0, END})), "key code 0"},
        BadJournal{"EmptyClockRun", hand_made(body_of({8, 1, 0, END})), "clock run of 0"},
        BadJournal{"ClockStepTooBig", hand_made(body_of({8, 0x80, 0x80, 0x80, 0x80, 0x10, 1, END})), "does not fit the 32-bit"},
        BadJournal{"OverlongNumber", hand_made(body_of({9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, END})),
                   "byte 0"},
        BadJournal{"WindowResultTwo", hand_made(body_of({13, 2, END})), "window result 2"},
        // A mouse step of 2^63 - 1 after a move to x = 319: the step is refused before it is added.
        BadJournal{"MouseStepOverflowsTheSum",
                   hand_made(body_of({6, 0xFE, 0x04, 0x03, 6, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,
                                      0x00, END})),
                   "mouse position leaves the 32-bit range"},
        // A checkpoint that disagrees with the records before it: frames lost or reordered.
        BadJournal{"CheckpointOutOfOrder", hand_made(body_of({PRESENT, 15, 2, 0, 0, END})), "records out of order or lost"},
        BadJournal{"ClockBehindCheckpoint", hand_made(body_of({8, 50, 1, PRESENT, 15, 1, 40, 0, END})), "clock 40"},
        BadJournal{"AfterTheEnd", hand_made(body_of({END, PRESENT})), "1 bytes follow the end record"},
        // Texture lines name the game's files as it opens them (more in recorded_inputs_test.cpp's reproducers);
        // the file's text is quoted with its control characters escaped, never sent to a terminal as it is.
        BadJournal{"TextureNameInCapitals", "quorvane-journal 1\ntexture 0A.qmd missing\ndata\n",
                   "line 2: \"0A.qmd\" is not one of the game's texture files"},
        BadJournal{"TerminalEscapesInATextureName", "quorvane-journal 1\ntexture \x1b[2J missing\ndata\n",
                   "\"\\x1b[2J\" is not one"},
        // Equal clock readings in a row, in one record or several, one beyond the limit.
        BadJournal{"ClockRunTooLong", hand_made(body_of({8, 0, 0x81, 0x80, 0x80, 0x02, END})),
                   "the clock reads 0 4194305 times in a row (at most 4194304)"},
        BadJournal{"ClockRunsAddUp", hand_made(body_of({8, 5, 0x80, 0x80, 0x80, 0x01, 8, 0, 0x81, 0x80, 0x80, 0x01, END})),
                   "the clock reads 5 4194305 times in a row"},
        BadJournal{"TrailingBytes", hand_made(body_of({END})) + "junk", "4 bytes follow the compressed records"}),
    [](const ::testing::TestParamInfo<BadJournal>& info) { return std::string(info.param.name); });

TEST(JournalLimits, EventsBeforeOneFrameAreHeldToTheQueuesBound)
{
    const uint64_t limit = qv::platform::JOURNAL_MAX_FRAME_EVENTS;
    // Key presses all before one frame: as many as allowed, then one more. A frame between them starts anew.
    const auto journal_of = [](uint64_t before, uint64_t after) {
        std::string records;
        for (uint64_t i = 0; i < before + after; ++i) {
            records += i == before ? std::string{(char)PRESENT, 2, 13} : std::string{2, 13};
        }
        return hand_made(records + (char)END);
    };
    for (const auto& [before, after, refused] : {std::tuple{limit, limit, false}, std::tuple{limit + 1, uint64_t(0), true}}) {
        const std::string bytes = journal_of(before, after);
        Journal journal;
        std::string error;
        EXPECT_EQ(qv::platform::parse_journal(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), journal,
                                              error),
                  !refused)
            << before << " events: " << error;
        if (refused) {
            EXPECT_NE(error.find("(frame 0): more than 1048576 input events before one frame"), std::string::npos) << error;
        }
    }
}

TEST(JournalHeaderNames, TheGamesFifteenFilesAndNoOthers)
{
    for (const char* name : {"t.qmd", "00.qmd", "01.qmd", "02.qmd", "03.qmd", "04.qmd", "05.qmd", "06.qmd", "07.qmd",
                             "08.qmd", "09.qmd", "0a.qmd", "0b.qmd", "0c.qmd", "0d.qmd"}) {
        EXPECT_TRUE(qv::platform::is_journal_texture_name(name)) << name;
    }
    for (const char* name : {"", "t", "0e.qmd", "10.qmd", "0A.qmd", "00.QMD", "000.qmd", "0.qmd", "./00.qmd", "x/00.qmd",
                             "00.qmd ", "-1.qmd", "0g.qmd"}) {
        EXPECT_FALSE(qv::platform::is_journal_texture_name(name)) << name;
    }
}

// A recording is written beside its name and takes it when it is finished; one that never finished is found
// beside it; a failed write, or a folder removed under a recording, is an error that says why.
TEST(JournalWriting, UnderATemporaryNameUntilFinished)
{
    const qv::test::ScratchFolder scratch("journal-writing");
    const std::string path = scratch.file("run.qvj");
    std::ofstream(path) << "an older journal";
    JournalWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path, JournalHeader{}, error)) << error;
    const std::string temporary = writer.temporary_path();
    EXPECT_EQ(temporary.rfind(path + qv::platform::JOURNAL_PARTIAL_SUFFIX, 0), 0u) << temporary;
    EXPECT_EQ(qv::platform::unfinished_journals(path), std::vector<std::string>{temporary});
    std::ifstream older(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "an older journal") << "replaced only once finished";
    ASSERT_TRUE(writer.finish(error)) << error;
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(qv::platform::unfinished_journals(path).empty());
    Journal journal;
    ASSERT_TRUE(qv::platform::load_journal(path, journal, error)) << error;
    EXPECT_TRUE(journal.complete);
}

TEST(JournalWriting, AFolderRemovedMeanwhileIsAnError)
{
    const qv::test::ScratchFolder scratch("journal-gone");
    const fs::path folder = scratch / "out";
    fs::create_directories(folder);
    JournalWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open((folder / "run.qvj").string(), JournalHeader{}, error)) << error;
    fs::remove_all(folder);
    EXPECT_FALSE(writer.finish(error));
    EXPECT_NE(error.find("cannot write the journal " + (folder / "run.qvj").string() + ": No such file or directory"),
              std::string::npos)
        << error;
}

TEST(JournalWriting, AFailedWriteSaysItsCause)
{
    // A file size limit stands in for a full disk: the write fails with the system's reason, which is said.
    const qv::test::ScratchFolder scratch("journal-full");
    const std::string path = scratch.file("run.qvj");
    JournalWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path, JournalHeader{}, error)) << error;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    JournalRecord r = rec(JournalOp::Calendar);
    uint32_t state = 1;
    for (int i = 0; i < 100000; ++i) {
        state = state * 1664525u + 1013904223u;  // readings that do not compress away
        r.seconds = state >> 8;
        writer.write(r);
    }
    writer.flush();
    const bool finished = writer.finish(error);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(finished);
    EXPECT_NE(error.find(": File too large (what was written is in " + writer.temporary_path() + ")"), std::string::npos)
        << error;
    EXPECT_FALSE(fs::exists(path));
}

TEST(JournalHash, TextureDifferencesAreNamed)
{
    const qv::test::ScratchFolder scratch("journal-hash");
    const fs::path& dir = scratch.path();
    std::ofstream(dir / "00.qmd") << "picture";
    std::ofstream(dir / "01.qmd") << "picture";
    // Where this run opens each file: the names lead into the scratch folder.
    const auto path_of = [&dir](const std::string& name) { return (dir / name).string(); };
    JournalHeader header;
    for (const char* name : {"00.qmd", "01.qmd", "02.qmd"}) {
        header.textures.push_back(qv::platform::hash_texture_file(name, path_of(name)));
    }
    EXPECT_TRUE(qv::platform::journal_texture_differences(header, path_of).empty());
    std::ofstream(dir / "01.qmd") << "other picture";
    std::ofstream(dir / "02.qmd") << "new";
    fs::remove(dir / "00.qmd");
    const std::vector<std::string> lines = qv::platform::journal_texture_differences(header, path_of);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "00.qmd is missing here but was loaded in the recorded run");
    EXPECT_EQ(lines[1], "01.qmd differs from the file of the recorded run");
    EXPECT_EQ(lines[2], "02.qmd is here but was missing in the recorded run");
}

}  // namespace
