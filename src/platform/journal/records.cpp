// Encoding and decoding of journal records. A decoder never trusts a value it has not checked: key codes,
// clock steps and positions are held to their ranges, and an overlong varint is a fault, not a wrap.
#include "journal/records.h"

#include <limits>

namespace qv::platform {

namespace {

// Turns journal records into bytes and back. encode_record writes a tag byte and then the fields
// of that kind, with mouse positions, clock and calendar readings as differences from a
// RecordDeltas; decode_record lets a RecordReader add the same differences back. Both sides must
// start from equal deltas and take the records in the same order, since a record left out would
// shift the readings after it. JournalCursor repeats decode_record over a body and keeps the
// offset and deltas between calls.
constexpr size_t MAX_VARINT_BYTES = 10;
constexpr int VARINT_BITS = 7;
constexpr uint8_t VARINT_MORE = 0x80;
constexpr uint32_t MAX_VIRTUAL_KEY = 255;

// The low seven bits go first, and each byte but the last has its top bit set. 300 becomes AC 02:
// 300 | 0x80 cut to a byte is 0xAC, and 300 >> 7 leaves 2. Zero still writes one byte.
void put_varint(std::string& out, uint64_t v)
{
    while (v >= VARINT_MORE) {
        out += (char)(uint8_t)(v | VARINT_MORE);
        v >>= VARINT_BITS;
    }
    out += (char)(uint8_t)v;
}

// Folds the sign into bit 0 so that small steps of either sign stay short: 0, -1, 1, -2 become 0,
// 1, 2, 3. For a negative v, v >> 63 is all ones and the xor flips the shifted bits.
uint64_t zigzag(int64_t v)
{
    return ((uint64_t)v << 1) ^ (uint64_t)(v >> 63);
}

int64_t unzigzag(uint64_t v)
{
    // The negated low bit is 0 or all ones, which undoes the flip: 3 gives 1 ^ -1 = -2.
    return (int64_t)(v >> 1) ^ -(int64_t)(v & 1);
}

void put_signed(std::string& out, int64_t v)
{
    put_varint(out, zigzag(v));
}

// Reads a record at `offset`; on Ok moves past it and updates `run`. On Bad, `error` says what is wrong.
class RecordReader {
public:
    RecordReader(const std::string& body, size_t offset) : body_(body), pos_(offset) {}

    // pos_ moves and `r` is overwritten even when the read fails, so both mean something only
    // after Ok. `run` changes on Ok alone.
    RecordStatus read(RecordDeltas& run, JournalRecord& r, std::string& error)
    {
        if (pos_ >= body_.size()) {
            return RecordStatus::End;
        }
        // Steps are applied to a copy, so a record that fails halfway, with x moved but y out of
        // range, leaves `run` as it was.
        RecordDeltas next = run;
        const uint8_t tag = (uint8_t)body_[pos_++];
        r = JournalRecord{};
        // The enum's underlying type is uint8_t, so it can hold whatever byte was read; a value
        // without a case ends in the default branch as Bad.
        r.op = (JournalOp)tag;
        uint64_t a = 0, b = 0;
        switch (r.op) {
        case JournalOp::PollEmpty: case JournalOp::Close: case JournalOp::Present: case JournalOp::PresentFailed:
        case JournalOp::End:
            break;
        case JournalOp::KeyDown: case JournalOp::KeyUp:
            if (!varint(a)) return status();
            if (a == 0 || a > MAX_VIRTUAL_KEY) return bad(error, "key code " + std::to_string(a) + " is not 1 to 255");
            r.virtual_key = (int)a;
            break;
        case JournalOp::ButtonDown: case JournalOp::ButtonUp: case JournalOp::MouseMove:
            if (r.op != JournalOp::MouseMove) {
                if (!varint(a)) return status();
                if (a == 0 || a > MAX_VIRTUAL_KEY) return bad(error, "button code " + std::to_string(a) + " is not 1 to 255");
                r.virtual_key = (int)a;
            }
            if (!varint(a) || !varint(b)) return status();
            if (!move(next.x, unzigzag(a)) || !move(next.y, unzigzag(b))) {
                return bad(error, "mouse position leaves the 32-bit range");
            }
            r.x = next.x;
            r.y = next.y;
            break;
        case JournalOp::Clock:
            if (!varint(a) || !varint(b)) return status();
            if (a > std::numeric_limits<uint32_t>::max()) {
                return bad(error, "clock step " + std::to_string(a) + " does not fit the 32-bit millisecond clock");
            }
            if (b == 0 || b > std::numeric_limits<uint32_t>::max()) {
                return bad(error, "clock run of " + std::to_string(b) + " readings (1 to 4294967295 allowed)");
            }
            next.ms = run.ms + (uint32_t)a;  // forward only; a wrap of the 32-bit clock is a small step
            r.ms = next.ms;
            r.count = (uint32_t)b;
            break;
        case JournalOp::Calendar: {
            if (!varint(a)) return status();
            const int64_t step = unzigzag(a);
            // The step is moved to the other side of the comparison so that the test cannot
            // overflow; the sum is formed only once it is known to fit.
            if ((step > 0 && run.seconds > std::numeric_limits<int64_t>::max() - step) ||
                (step < 0 && run.seconds < std::numeric_limits<int64_t>::min() - step)) {
                return bad(error, "calendar reading leaves the 64-bit range");
            }
            next.seconds = run.seconds + step;
            r.seconds = next.seconds;
            break;
        }
        case JournalOp::MessageBox:
            if (!varint(a)) return status();
            if (a > std::numeric_limits<uint32_t>::max()) return bad(error, "message-box hash does not fit 32 bits");
            r.box_hash = (uint32_t)a;
            break;
        case JournalOp::OpenWindow: case JournalOp::WindowOpen:
            // The result is a raw byte and not a varint, so the end of the data has to be checked
            // here.
            if (pos_ >= body_.size()) return RecordStatus::Cut;
            if ((uint8_t)body_[pos_] > 1) return bad(error, "window result " + std::to_string((uint8_t)body_[pos_]) + " is not 0 or 1");
            r.result = body_[pos_++] != 0;
            break;
        case JournalOp::Pause:
            if (!varint(a)) return status();
            if (a > std::numeric_limits<uint32_t>::max()) return bad(error, "pause length does not fit 32 bits");
            r.ms = (uint32_t)a;
            break;
        case JournalOp::Checkpoint:
            // Checkpoint values are absolute and leave `next` alone, so a reader can pass over the
            // record without upsetting the steps that follow. `a` is used again for the calendar
            // once the frame is stored.
            if (!varint(a) || !varint(b)) return status();
            r.frame = a;
            if (b > std::numeric_limits<uint32_t>::max()) return bad(error, "checkpoint clock does not fit 32 bits");
            r.ms = (uint32_t)b;
            if (!varint(a)) return status();
            r.seconds = unzigzag(a);
            break;
        default:
            return bad(error, "unknown record tag " + std::to_string(tag));
        }
        run = next;
        return RecordStatus::Ok;
    }

    size_t offset() const { return pos_; }

private:
    // Gathers seven bits a byte, lowest group first. On false, overlong_ tells status() whether
    // the value was too long or the bytes ran out.
    bool varint(uint64_t& v)
    {
        v = 0;
        for (size_t i = 0; i < MAX_VARINT_BYTES; ++i) {
            if (pos_ >= body_.size()) {
                cut_ = true;
                return false;
            }
            const uint8_t byte = (uint8_t)body_[pos_++];
            const uint64_t bits = byte & (VARINT_MORE - 1);
            // The tenth byte may hold only the top bit of 64.
            if (i == MAX_VARINT_BYTES - 1 && bits > 1) {
                overlong_ = true;
                return false;
            }
            // `i` reaches 9 at most, a shift of 63, so the tenth byte can add bit 63 and nothing
            // else.
            v |= bits << (VARINT_BITS * i);
            if ((byte & VARINT_MORE) == 0) {
                return true;
            }
        }
        // Ten bytes were read and the last one still announced another.
        overlong_ = true;
        return false;
    }

    static bool move(int& coord, int64_t step)
    {
        // The step is checked before it is added: a 64-bit step could overflow the sum itself.
        if (step > std::numeric_limits<int32_t>::max() || step < std::numeric_limits<int32_t>::min()) {
            return false;
        }
        // Both operands now fit 32 bits, so the 64-bit sum is exact: 2147483647 + 1 is seen as
        // 2147483648 and refused.
        const int64_t moved = (int64_t)coord + step;
        if (moved > std::numeric_limits<int>::max() || moved < std::numeric_limits<int>::min()) {
            return false;
        }
        coord = (int)moved;
        return true;
    }

    // To be called only after varint() has failed: without overlong_ the cause can only be the end
    // of the bytes.
    RecordStatus status()
    {
        return overlong_ ? RecordStatus::Bad : RecordStatus::Cut;
    }

    RecordStatus bad(std::string& error, const std::string& why)
    {
        error = why;
        return RecordStatus::Bad;
    }

    // Held by reference: the string must outlive the reader.
    const std::string& body_;
    size_t pos_;
    bool cut_ = false;
    bool overlong_ = false;
};

}  // namespace

// The order of fields in each case must match RecordReader::read, and `last` must advance for the
// same kinds as the reader's deltas, or the two sides drift apart.
void encode_record(std::string& out, const JournalRecord& r, RecordDeltas& last)
{
    out += (char)(uint8_t)r.op;
    switch (r.op) {
    case JournalOp::KeyDown: case JournalOp::KeyUp:
        // A code of 128 or more takes two varint bytes: 200 is written C8 01.
        put_varint(out, (uint64_t)(r.virtual_key & 0xFF));
        break;
    case JournalOp::ButtonDown: case JournalOp::ButtonUp: case JournalOp::MouseMove:
        if (r.op != JournalOp::MouseMove) {
            put_varint(out, (uint64_t)(r.virtual_key & 0xFF));
        }
        // Widened before the subtraction, as the difference of two ints may not fit an int.
        put_signed(out, (int64_t)r.x - last.x);
        put_signed(out, (int64_t)r.y - last.y);
        last.x = r.x;
        last.y = r.y;
        break;
    case JournalOp::Clock:
        // Unsigned subtraction carries the step across a wrap: from 4294967290 to 4 it writes 10,
        // and the decoder's wrapping addition arrives at 4 again.
        put_varint(out, (uint32_t)(r.ms - last.ms));
        put_varint(out, r.count);
        last.ms = r.ms;
        break;
    case JournalOp::Calendar:
        // A wall clock set back by more than 2^62 seconds is not a case to plan for.
        put_signed(out, r.seconds - last.seconds);
        last.seconds = r.seconds;
        break;
    case JournalOp::MessageBox:
        put_varint(out, r.box_hash);
        break;
    case JournalOp::OpenWindow: case JournalOp::WindowOpen:
        out += (char)(r.result ? 1 : 0);
        break;
    case JournalOp::Pause:
        put_varint(out, r.ms);  // a length, not a reading: no step
        break;
    case JournalOp::Checkpoint:
        put_varint(out, r.frame);
        put_varint(out, r.ms);
        put_signed(out, r.seconds);
        break;
    default:
        break;
    }
}

RecordStatus decode_record(const std::string& body, size_t& offset, RecordDeltas& last, JournalRecord& record,
                           std::string& error)
{
    RecordReader reader(body, offset);
    RecordDeltas run = last;
    const RecordStatus status = reader.read(run, record, error);
    // The offset and the deltas move together or not at all; one without the other would apply the
    // next step to the wrong base.
    if (status == RecordStatus::Ok) {
        offset = reader.offset();
        last = run;
    }
    return status;
}

// End, Cut and Bad all come back as false and the reason is dropped. offset_ then stays at the
// record that could not be read, past any checkpoints before it.
bool JournalCursor::next(JournalRecord& record)
{
    while (true) {
        std::string why;
        if (decode_record(body_, offset_, last_, record, why) != RecordStatus::Ok) {
            return false;
        }
        if (record.op != JournalOp::Checkpoint) {
            return true;
        }
    }
}

bool JournalCursor::peek(JournalRecord& record) const
{
    // The copy has its own offset and deltas but refers to the same body, so a peek does not copy
    // the journal's bytes.
    JournalCursor copy = *this;
    return copy.next(record);
}

}  // namespace qv::platform
