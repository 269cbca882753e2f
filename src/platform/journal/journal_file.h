// The journal file of a recorded run: its text header, then a zlib stream of records. Writing is incremental
// and a file cut short still reads up to its last whole frame; reading checks everything and says where a bad
// journal goes wrong. See docs/journal.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "journal/header.h"
#include "journal/records.h"

namespace qv::platform {

// The inflated body a reader accepts: a 10-minute run needs about 10 MB, so this is hours of play. A journal
// file is never larger than its body, so this caps the file too.
constexpr size_t JOURNAL_MAX_BODY_BYTES = 256u << 20;
// Readings of one clock value in a row. The frame wait of a live run polls the clock some 100,000 times per
// millisecond; a run beyond this is a clock that stood still, and would only make a replay spin.
constexpr uint64_t JOURNAL_MAX_CLOCK_RUN = 1u << 22;
// Input events before one frame: all of them wait in the game's message queue until it is empty again. A box
// left open for minutes while the mouse moves gathers tens of thousands.
constexpr uint64_t JOURNAL_MAX_FRAME_EVENTS = 1u << 20;

// What a recording is named while it is being written: the journal's own name and this, then random letters.
// A recording that is killed leaves it behind, replayable up to its last flush.
constexpr const char* JOURNAL_PARTIAL_SUFFIX = ".partial-";

// Writes a journal: the header at once, records as they come, compressed and flushed by flush(). Everything goes
// to a new file beside the journal's name (JOURNAL_PARTIAL_SUFFIX), which finish() renames to it, so a journal
// of that name is always a whole one and a file already there is replaced only by a finished recording.
class JournalWriter {
public:
    JournalWriter() = default;
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Creates the file and writes the header; false with `error` set when the file cannot be written.
    bool open(const std::string& path, const JournalHeader& header, std::string& error);
    void write(const JournalRecord& record);
    // Compresses what was written so far, completes it on disk as far as a reader is concerned, and flushes.
    void flush();
    // Writes the End record, closes, and gives the file its name; false with the cause when any write failed
    // (the part that was written then stays under the temporary name, which the error names).
    bool finish(std::string& error);
    bool is_open() const { return file_ != nullptr; }
    // The name the recording has until finish(); empty before open().
    const std::string& temporary_path() const { return temporary_; }

private:
    void deflate_pending(int mode);
    void note_failure();

    std::FILE* file_ = nullptr;
    void* stream_ = nullptr;  // z_stream
    std::string pending_;     // encoded records not yet compressed
    std::string path_;
    std::string temporary_;
    bool failed_ = false;
    int failure_errno_ = 0;   // the cause of the first failed write
    RecordDeltas last_;       // the readings the next record's deltas are taken from
};

// Recordings of `path` that were never finished (killed, or their disk filled): the temporary files beside it.
std::vector<std::string> unfinished_journals(const std::string& path);

// A journal read whole and checked. Records are decoded again from `body` by a JournalCursor when played.
struct Journal {
    JournalHeader header;
    std::string body;            // inflated records, cut after the last whole frame when the file was cut short
    uint64_t frames = 0;         // whole frames (presents) in `body`
    bool complete = false;       // the End record was there
    std::string truncation;      // why the file was cut short, when it was ("" otherwise)
};

// Parses a journal file's bytes; false with a reason naming the header line or the byte offset of the fault.
bool parse_journal(const uint8_t* data, size_t size, Journal& journal, std::string& error);
// Reads and parses a file of at most JOURNAL_MAX_BODY_BYTES: a regular file, or a pipe or device read up to
// that many bytes; the open never blocks.
bool load_journal(const std::string& path, Journal& journal, std::string& error);

}  // namespace qv::platform
