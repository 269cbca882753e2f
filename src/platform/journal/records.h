// Journal records: one per backend call, a tag byte and LEB128 varints (signed ones zig-zag), readings as deltas
// from the record before. A record in, its bytes out, and back; a decoder checks every value it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::platform {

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

// The readings the deltas are taken from: the last clock and calendar readings and the last mouse position.
// Encoder and decoder each keep one, advanced by every record that carries a reading.
struct RecordDeltas {
    uint32_t ms = 0;
    int64_t seconds = 0;
    int x = 0, y = 0;
};

// Appends the bytes of `record` to `out`, its readings as deltas from `last`, which it advances.
void encode_record(std::string& out, const JournalRecord& record, RecordDeltas& last);

enum class RecordStatus {
    Ok,   // a record was read
    End,  // nothing is left at the offset
    Cut,  // the bytes end inside a record
    Bad,  // the bytes are no record; the error says why
};

// Decodes the record at `offset` of `body`. On Ok moves `offset` past it and advances `last`; otherwise leaves
// both as they were, and on Bad sets `error`.
RecordStatus decode_record(const std::string& body, size_t& offset, RecordDeltas& last, JournalRecord& record,
                           std::string& error);

// Walks the records of a checked journal's body in order, passing over its checkpoints.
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
    RecordDeltas last_;
};

}  // namespace qv::platform
