// The journal file of a recorded run: its text header, then a zlib stream of records. Writing is incremental
// and a file cut short still reads up to its last whole frame; reading checks everything and says where a bad
// journal goes wrong. See docs/journal.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "journal/header.h"
#include "journal/records.h"

namespace qv::platform {

// The inflated body a reader accepts: a 10-minute run needs about 10 MB, so this is hours of play.
constexpr size_t JOURNAL_MAX_BODY_BYTES = 256u << 20;

// Writes a journal to a file: the header at once, records as they come, compressed and flushed by flush().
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
    // Writes the End record and closes; false when any write failed.
    bool finish(std::string& error);
    bool is_open() const { return file_ != nullptr; }

private:
    void deflate_pending(int mode);

    std::FILE* file_ = nullptr;
    void* stream_ = nullptr;  // z_stream
    std::string pending_;     // encoded records not yet compressed
    std::string path_;
    bool failed_ = false;
    RecordDeltas last_;       // the readings the next record's deltas are taken from
};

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
// Reads and parses a file of at most JOURNAL_MAX_BODY_BYTES.
bool load_journal(const std::string& path, Journal& journal, std::string& error);

}  // namespace qv::platform
