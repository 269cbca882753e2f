// The journal file of a recorded run: a text header (format and game version, render settings, a hash of each
// texture file), then a zlib stream of records, one per backend call, with readings as deltas.
// Writing is incremental; reading checks everything and says where a bad journal goes wrong. See docs/journal.md.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "backend.h"

namespace qv::platform {

constexpr int JOURNAL_FORMAT_VERSION = 1;
constexpr const char* JOURNAL_MAGIC = "quorvane-journal";
// The inflated body a reader accepts: a 10-minute run needs about 10 MB, so this is hours of play.
constexpr size_t JOURNAL_MAX_BODY_BYTES = 256u << 20;

// One record kind per backend call (and its result); the numbers are the tag bytes in the file.
enum class JournalOp : uint8_t {
    PollEmpty = 1,   // poll_event gave nothing
    KeyDown = 2,     // poll_event gave a key event: key
    KeyUp = 3,
    ButtonDown = 4,  // a button event: key, position
    ButtonUp = 5,
    MouseMove = 6,   // position
    Close = 7,
    Clock = 8,       // `count` milliseconds() calls that all returned `ms`
    Calendar = 9,    // calendar_seconds() returned `seconds`
    Present = 10,    // present() succeeded: the end of a frame
    PresentFailed = 11,
    MessageBox = 12,  // a box was shown and closed; `box_hash` of its caption and text
    OpenWindow = 13,  // open_window() returned `result`
    WindowOpen = 14,  // window_open() returned `result`
    Checkpoint = 15,  // the frame count and both clocks so far, written about once a second
    End = 16,         // the run ended cleanly; nothing follows
    Pause = 17,       // the backend held the run paused for `ms` real milliseconds; no clock moved meanwhile
};

// A decoded record; only the fields of its kind are meaningful. Positions and readings are absolute here,
// the file holds them as deltas.
struct JournalRecord {
    JournalOp op = JournalOp::End;
    int virtual_key = 0;
    int x = 0, y = 0;
    uint32_t ms = 0;      // clock and checkpoint readings; a pause's length
    uint32_t count = 0;
    int64_t seconds = 0;
    bool result = false;
    uint32_t box_hash = 0;
    uint64_t frame = 0;  // checkpoints: frames presented before it
};

struct JournalTextureHash {
    std::string name;
    bool present = false;   // false: the file was missing or unreadable when the run was recorded
    uint64_t size = 0;
    uint64_t hash = 0;      // FNV-1a, 64 bits, of the whole file
};

struct JournalHeader {
    int version = JOURNAL_FORMAT_VERSION;
    std::string game_version;
    // Settings that change how the run looked but not what it did ("render-scale", "threads", ...).
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<JournalTextureHash> textures;
};

uint64_t journal_file_hash(const uint8_t* data, size_t size);
uint32_t journal_box_hash(const std::string& caption_utf8, const std::string& text_utf8);
// Hashes `name` in `folder` ("" = the current folder) as a texture entry of the header.
JournalTextureHash hash_texture_file(const std::string& folder, const std::string& name);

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
    // Running values the deltas are taken from.
    uint32_t last_ms_ = 0;
    int64_t last_seconds_ = 0;
    int last_x_ = 0, last_y_ = 0;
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
// Reads and parses a file.
bool load_journal(const std::string& path, Journal& journal, std::string& error);

// Walks the records of a parsed journal's body in order.
class JournalCursor {
public:
    explicit JournalCursor(const std::string& body) : body_(body) {}
    // The next record; false at the end of the body.
    bool next(JournalRecord& record);
    // The next record without moving; false at the end.
    bool peek(JournalRecord& record) const;
    size_t offset() const { return offset_; }

private:
    const std::string& body_;
    size_t offset_ = 0;
    uint32_t last_ms_ = 0;
    int64_t last_seconds_ = 0;
    int last_x_ = 0, last_y_ = 0;
    friend bool parse_journal(const uint8_t*, size_t, Journal&, std::string&);
};

// Texture entries of `header` whose file in `folder` now differs, as readable lines ("00.qmd differs ...").
std::vector<std::string> journal_texture_differences(const JournalHeader& header, const std::string& folder);

}  // namespace qv::platform
