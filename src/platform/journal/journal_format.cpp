// Encoding and decoding of journal files. Records are a tag byte and LEB128 varints (signed ones zig-zag); a
// decoder never trusts a length or a count it has not checked, and every failure names where it happened.
#include "journal/journal_format.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace qv::platform {

namespace {

constexpr uint64_t FNV_OFFSET = 1469598103934665603ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;
constexpr size_t MAX_HEADER_BYTES = 64u << 10;
// A 64-bit value in groups of 7 bits needs at most 10 bytes: nine groups hold 63 bits and the
// tenth holds the last one.
constexpr size_t MAX_VARINT_BYTES = 10;
// Sizes the output buffer in both directions. deflate_pending keeps it on the stack, so a larger
// value costs stack space there.
constexpr size_t INFLATE_CHUNK = 64u << 10;
constexpr int VARINT_BITS = 7;
constexpr uint8_t VARINT_MORE = 0x80;
// Bounds mouse button codes as well as key codes.
constexpr uint32_t MAX_VIRTUAL_KEY = 255;
const char* const DATA_LINE = "data";

// Emits the low 7 bits first and sets the high bit on each byte but the last. 300 becomes AC 02:
// 300 & 127 is 44, with the high bit 0xAC, and 300 >> 7 is 2. Zero still takes one byte.
void put_varint(std::string& out, uint64_t v)
{
    while (v >= VARINT_MORE) {
        out += (char)(uint8_t)(v | VARINT_MORE);
        v >>= VARINT_BITS;
    }
    out += (char)(uint8_t)v;
}

// Interleaves negative and positive values so that small steps either way give short varints: 0,
// -1, 1, -2 become 0, 1, 2, 3. The right shift yields all ones for a negative value, which flips
// the shifted bits.
uint64_t zigzag(int64_t v)
{
    return ((uint64_t)v << 1) ^ (uint64_t)(v >> 63);
}

// Undoes zigzag: the low bit selects the sign, so 5 gives 2 ^ -1 = -3 and 4 gives 2.
int64_t unzigzag(uint64_t v)
{
    return (int64_t)(v >> 1) ^ -(int64_t)(v & 1);
}

void put_signed(std::string& out, int64_t v)
{
    put_varint(out, zigzag(v));
}

// Fills the digits from the right and keeps leading zeros, since parse_header accepts a hash of
// exactly 16 characters: 255 becomes 00000000000000ff.
std::string hex64(uint64_t v)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) {
        s[i] = DIGITS[v & 0xF];
    }
    return s;
}

// The fields one record changes, so a failed decode leaves the running values as they were.
struct Running {
    // Decoding starts from zero readings, so the first steps a writer stores have to be taken from
    // zero too.
    uint32_t ms = 0;
    int64_t seconds = 0;
    int x = 0, y = 0;
};

// End means the body stopped exactly between two records, Cut that it stopped inside one, Bad that
// a value is not allowed. The journal's own End record is read as Ok; callers recognise it by its
// op.
enum class Decoded { Ok, End, Cut, Bad };

// Reads a record at `offset`; on Ok moves past it and updates `run`. On Bad, `error` says what is wrong.
class RecordReader {
public:
    RecordReader(const std::string& body, size_t offset) : body_(body), pos_(offset) {}

    Decoded read(Running& run, JournalRecord& r, std::string& error)
    {
        if (pos_ >= body_.size()) {
            return Decoded::End;
        }
        // Steps are applied to this copy, and `run` is assigned only once the whole record has
        // decoded.
        Running next = run;
        // The position moves on even if the record then fails, so a caller that wants to report
        // where a record began must take offset() before reading.
        const uint8_t tag = (uint8_t)body_[pos_++];
        r = JournalRecord{};
        r.op = (JournalOp)tag;
        uint64_t a = 0, b = 0;
        switch (r.op) {
        // These records are the tag byte alone.
        case JournalOp::PollEmpty: case JournalOp::Close: case JournalOp::Present: case JournalOp::PresentFailed:
        case JournalOp::End:
            break;
        case JournalOp::KeyDown: case JournalOp::KeyUp:
            if (!varint(a)) return status();
            if (a == 0 || a > MAX_VIRTUAL_KEY) return bad(error, "key code " + std::to_string(a) + " is not 1 to 255");
            r.virtual_key = (int)a;
            break;
        case JournalOp::ButtonDown: case JournalOp::ButtonUp: case JournalOp::MouseMove:
            // Button records carry a code ahead of the position; a plain move goes straight to the
            // two steps.
            if (r.op != JournalOp::MouseMove) {
                if (!varint(a)) return status();
                if (a == 0 || a > MAX_VIRTUAL_KEY) return bad(error, "button code " + std::to_string(a) + " is not 1 to 255");
                r.virtual_key = (int)a;
            }
            if (!varint(a) || !varint(b)) return status();
            // The position is stored as steps from the previous one: at x = 100, a stored 5 means
            // -3 and gives 97. If x fits and y does not, only `next` has changed.
            if (!move(next.x, unzigzag(a)) || !move(next.y, unzigzag(b))) {
                return bad(error, "mouse position leaves the 32-bit range");
            }
            r.x = next.x;
            r.y = next.y;
            break;
        case JournalOp::Clock:
            if (!varint(a) || !varint(b)) return status();
            // Checked before the cast below, which would otherwise drop the high bits and accept a
            // wrong step.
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
            // The limit is rearranged so that the test itself cannot overflow; adding first and
            // comparing afterwards would be undefined behaviour for signed values.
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
            // The result is one raw byte rather than a varint, so the end of the body has to be
            // tested here.
            if (pos_ >= body_.size()) return Decoded::Cut;
            if ((uint8_t)body_[pos_] > 1) return bad(error, "window result " + std::to_string((uint8_t)body_[pos_]) + " is not 0 or 1");
            r.result = body_[pos_++] != 0;
            break;
        // A pause is a length, so it leaves the running clock in `next` alone.
        case JournalOp::Pause:
            if (!varint(a)) return status();
            if (a > std::numeric_limits<uint32_t>::max()) return bad(error, "pause length does not fit 32 bits");
            r.ms = (uint32_t)a;
            break;
        // A checkpoint holds absolute values and does not change the running ones; parse_journal
        // compares the two.
        case JournalOp::Checkpoint:
            if (!varint(a) || !varint(b)) return status();
            r.frame = a;
            if (b > std::numeric_limits<uint32_t>::max()) return bad(error, "checkpoint clock does not fit 32 bits");
            r.ms = (uint32_t)b;
            if (!varint(a)) return status();
            r.seconds = unzigzag(a);
            break;
        default:
            // Records carry no length, so there is no way to step over an unknown one and find the
            // next tag.
            return bad(error, "unknown record tag " + std::to_string(tag));
        }
        run = next;
        return Decoded::Ok;
    }

    // After an Ok this is the start of the next record, and the value JournalCursor saves between
    // calls.
    size_t offset() const { return pos_; }

private:
    // Reads the low group first, the reverse of put_varint: AC 02 gives 44 | (2 << 7) = 300.
    // Returning false means either that the body ran out or that the number does not fit 64 bits;
    // the flags keep the two apart for status().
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
            v |= bits << (VARINT_BITS * i);
            if ((byte & VARINT_MORE) == 0) {
                return true;
            }
        }
        // Reached when the tenth byte still announces another one.
        overlong_ = true;
        return false;
    }

    // Adds a step to a coordinate, or returns false and leaves the coordinate unchanged.
    static bool move(int& coord, int64_t step)
    {
        // The step is checked before it is added: a 64-bit step could overflow the sum itself.
        if (step > std::numeric_limits<int32_t>::max() || step < std::numeric_limits<int32_t>::min()) {
            return false;
        }
        const int64_t moved = (int64_t)coord + step;
        if (moved > std::numeric_limits<int>::max() || moved < std::numeric_limits<int>::min()) {
            return false;
        }
        coord = (int)moved;
        return true;
    }

    Decoded status()
    {
        return overlong_ ? Decoded::Bad : Decoded::Cut;
    }

    Decoded bad(std::string& error, const std::string& why)
    {
        error = why;
        return Decoded::Bad;
    }

    // Held by reference: the string must outlive the reader. parse_journal shortens the body only
    // after its last read.
    const std::string& body_;
    size_t pos_;
    bool cut_ = false;
    bool overlong_ = false;
};

std::string at_line(int line, const std::string& why)
{
    return "journal header, line " + std::to_string(line) + ": " + why;
}

// Walks the text line by line until the line "data" and sets `body_start` to the byte after its
// newline, where the zlib stream begins. Settings and textures are appended, so the caller passes
// in an empty header; a repeated "game" line replaces the earlier one.
bool parse_header(const uint8_t* data, size_t size, JournalHeader& header, size_t& body_start, std::string& error)
{
    size_t pos = 0;
    int line_number = 0;
    const size_t limit = size < MAX_HEADER_BYTES ? size : MAX_HEADER_BYTES;
    while (true) {
        size_t end = pos;
        while (end < limit && data[end] != '\n') {
            ++end;
        }
        ++line_number;
        // No newline was found before the limit. Whether the file ended or the 64 KiB ran out
        // decides which message applies.
        if (end >= limit) {
            if (line_number == 1 && size < std::char_traits<char>::length(JOURNAL_MAGIC)) {
                error = at_line(1, "not a Quorvane journal (too short)");
            } else if (line_number == 1) {
                error = at_line(1, "not a Quorvane journal");
            } else {
                error = at_line(line_number, size <= MAX_HEADER_BYTES ? "the header ends before its \"data\" line (cut short?)"
                                                                      : "no \"data\" line in the first 64 KiB");
            }
            return false;
        }
        const std::string line(reinterpret_cast<const char*>(data + pos), end - pos);
        pos = end + 1;
        // Only the first space splits key from value, so later spaces stay in the value. A line
        // without a space is all key.
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (line_number == 1) {
            if (key != JOURNAL_MAGIC) {
                error = at_line(1, "not a Quorvane journal");
                return false;
            }
            // Compared as text, so a leading zero or a trailing space is refused as well.
            if (value != std::to_string(JOURNAL_FORMAT_VERSION)) {
                error = at_line(1, "journal format version \"" + value + "\"; this program reads version " +
                                       std::to_string(JOURNAL_FORMAT_VERSION));
                return false;
            }
            continue;
        }
        // The whole line must match. "data x" would be passed over as an unknown key and the
        // search would go on.
        if (line == DATA_LINE) {
            body_start = pos;
            return true;
        }
        if (key == "game") {
            header.game_version = value;
        } else if (key == "setting") {
            const size_t sep = value.find(' ');
            // An empty value is allowed as long as the space after the name is there, which is how
            // the writer stores it: "setting NAME " is accepted, "setting NAME" is not.
            if (sep == std::string::npos || sep == 0) {
                error = at_line(line_number, "a setting needs a name and a value");
                return false;
            }
            header.settings.emplace_back(value.substr(0, sep), value.substr(sep + 1));
        } else if (key == "texture") {
            // "texture NAME missing" or "texture NAME SIZE HASH"
            JournalTextureHash t;
            // The first space ends the name, so a texture name cannot contain one.
            const size_t sep = value.find(' ');
            t.name = value.substr(0, sep);
            const std::string rest = sep == std::string::npos ? "" : value.substr(sep + 1);
            if (t.name.empty() || rest.empty()) {
                error = at_line(line_number, "a texture line needs a name and \"missing\" or a size and a hash");
                return false;
            }
            if (rest != "missing") {
                const size_t sep2 = rest.find(' ');
                const std::string size_text = rest.substr(0, sep2);
                const std::string hash_text = sep2 == std::string::npos ? "" : rest.substr(sep2 + 1);
                char* stop = nullptr;
                // strtoull reports overflow through errno and never clears it, so an old error
                // would otherwise make a good size look bad.
                errno = 0;
                t.size = std::strtoull(size_text.c_str(), &stop, 10);
                // The first character must be a digit because strtoull also takes leading blanks
                // and a sign, and would turn "-1" into a huge size. The test on `stop` refuses
                // anything after the digits.
                const bool size_ok = !size_text.empty() && size_text[0] >= '0' && size_text[0] <= '9' && *stop == '\0' && errno == 0;
                t.hash = std::strtoull(hash_text.c_str(), &stop, 16);
                // Sixteen characters is the width hex64 writes. A sign is refused separately, as
                // strtoull would accept it.
                const bool hash_ok = hash_text.size() == 16 && *stop == '\0' && hash_text[0] != '-' && hash_text[0] != '+';
                if (!size_ok || !hash_ok) {
                    error = at_line(line_number, "bad texture size or hash \"" + rest + "\"");
                    return false;
                }
                t.present = true;
            }
            header.textures.push_back(t);
        }
        // Other keys are information from a newer recorder; a reader of this version need not know them.
    }
}

}  // namespace

// Mixes in one byte at a time, with the product wrapping at 64 bits. The results are stored in
// journals, so a change to the constants or to the order of the two operations would make
// unchanged textures look different from the recorded ones.
uint64_t journal_file_hash(const uint8_t* data, size_t size)
{
    uint64_t h = FNV_OFFSET;
    for (size_t i = 0; i < size; ++i) {
        h = (h ^ data[i]) * FNV_PRIME;
    }
    return h;
}

uint32_t journal_box_hash(const std::string& caption_utf8, const std::string& text_utf8)
{
    // The zero byte marks where the caption ends, so "ab" with "c" and "a" with "bc" hash
    // different bytes.
    const std::string both = caption_utf8 + '\0' + text_utf8;
    const uint64_t h = journal_file_hash(reinterpret_cast<const uint8_t*>(both.data()), both.size());
    // Folds the upper half into the lower, so all 64 bits influence the 32 that the record stores.
    return (uint32_t)(h ^ (h >> 32));
}

// Hashes the file's whole contents. A file that cannot be opened and one that fails while being
// read are both returned without `present` set. With an empty folder the name is used as the path.
JournalTextureHash hash_texture_file(const std::string& folder, const std::string& name)
{
    JournalTextureHash t;
    t.name = name;
    std::ifstream in(folder.empty() ? name : folder + "/" + name, std::ios::binary);
    if (!in) {
        return t;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return t;
    }
    t.present = true;
    t.size = bytes.size();
    t.hash = journal_file_hash(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return t;
}

// ---- Writing ---------------------------------------------------------------------------------------

JournalWriter::~JournalWriter()
{
    // Releases the compressor without writing. Records not yet flushed are dropped and no End
    // record is added, so without finish() the file reads as cut short. finish() leaves the stream
    // to be released here.
    if (stream_ != nullptr) {
        deflateEnd(static_cast<z_stream*>(stream_));
        delete static_cast<z_stream*>(stream_);
    }
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool JournalWriter::open(const std::string& path, const JournalHeader& header, std::string& error)
{
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error = "cannot write the journal " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text = std::string(JOURNAL_MAGIC) + " " + std::to_string(header.version) + "\n";
    text += "game " + header.game_version + "\n";
    for (const auto& [key, value] : header.settings) {
        text += "setting " + key + " " + value + "\n";
    }
    for (const JournalTextureHash& t : header.textures) {
        text += "texture " + t.name + " " + (t.present ? std::to_string(t.size) + " " + hex64(t.hash) : "missing") + "\n";
    }
    text += std::string(DATA_LINE) + "\n";
    // Allocated on the heap so that its address stays fixed: zlib's internal state points back to
    // the z_stream it was set up with.
    auto* z = new z_stream{};
    if (deflateInit(z, Z_DEFAULT_COMPRESSION) != Z_OK) {
        delete z;
        error = "cannot start compressing the journal";
        return false;
    }
    stream_ = z;
    // Flushed at once, so that the file has its complete header on disk before the first record
    // arrives.
    failed_ = std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0;
    if (failed_) {
        error = "cannot write the journal " + path + ": " + std::strerror(errno);
    }
    return !failed_;
}

// Only appends to memory; nothing reaches the file before flush() or finish(). The order and form
// of the fields must match RecordReader::read case by case, since a record carries no length to
// resynchronise on.
void JournalWriter::write(const JournalRecord& r)
{
    pending_ += (char)(uint8_t)r.op;
    switch (r.op) {
    case JournalOp::KeyDown: case JournalOp::KeyUp:
        put_varint(pending_, (uint64_t)(r.virtual_key & 0xFF));
        break;
    case JournalOp::ButtonDown: case JournalOp::ButtonUp: case JournalOp::MouseMove:
        if (r.op != JournalOp::MouseMove) {
            put_varint(pending_, (uint64_t)(r.virtual_key & 0xFF));
        }
        // Widened before subtracting, so two distant coordinates cannot overflow an int. Going
        // from (100, 50) to (97, 52) stores steps -3 and 2, as bytes 5 and 4.
        put_signed(pending_, (int64_t)r.x - last_x_);
        put_signed(pending_, (int64_t)r.y - last_y_);
        last_x_ = r.x;
        last_y_ = r.y;
        break;
    case JournalOp::Clock:
        // Unsigned subtraction keeps the step small across a wrap of the clock: from 4294967290 to
        // 5 it is 11, and the reader's 32-bit addition wraps back to 5.
        put_varint(pending_, (uint32_t)(r.ms - last_ms_));
        put_varint(pending_, r.count);
        last_ms_ = r.ms;
        break;
    case JournalOp::Calendar:
        // A wall clock set back by more than 2^62 seconds is not a case to plan for.
        put_signed(pending_, r.seconds - last_seconds_);
        last_seconds_ = r.seconds;
        break;
    case JournalOp::MessageBox:
        put_varint(pending_, r.box_hash);
        break;
    case JournalOp::OpenWindow: case JournalOp::WindowOpen:
        pending_ += (char)(r.result ? 1 : 0);
        break;
    case JournalOp::Pause:
        put_varint(pending_, r.ms);  // a length, not a reading: no step
        break;
    case JournalOp::Checkpoint:
        // Absolute values, not steps, so that a reader can check the totals it has built up. The
        // readings that later steps are taken from stay as they were.
        put_varint(pending_, r.frame);
        put_varint(pending_, r.ms);
        put_signed(pending_, r.seconds);
        break;
    // What is left needs nothing beyond the tag already written.
    default:
        break;
    }
}

// Compresses all of `pending_` and writes the result. Write errors are only remembered in
// `failed_`, and finish() reports them.
void JournalWriter::deflate_pending(int mode)
{
    auto* z = static_cast<z_stream*>(stream_);
    // Does nothing before open() or after finish().
    if (z == nullptr || file_ == nullptr) {
        return;
    }
    z->next_in = reinterpret_cast<Bytef*>(pending_.data());
    z->avail_in = (uInt)pending_.size();
    unsigned char out[INFLATE_CHUNK];
    int status = Z_OK;
    do {
        z->next_out = out;
        z->avail_out = sizeof out;
        status = deflate(z, mode);
        const size_t produced = sizeof out - z->avail_out;
        if (produced > 0 && std::fwrite(out, 1, produced, file_) != produced) {
            failed_ = true;
        }
    } while (z->avail_out == 0 || (mode == Z_FINISH && status == Z_OK));
    // Cleared only after the loop, because `next_in` points into this string while deflate runs.
    pending_.clear();
    if (std::fflush(file_) != 0) {
        failed_ = true;
    }
}

// Records since the last call exist only in memory and are lost if the program dies. Every sync
// flush adds some bytes and weakens compression a little, so calling it per record would enlarge
// the file.
void JournalWriter::flush()
{
    // A sync flush ends on a byte boundary, so a reader of a file cut here inflates everything before it.
    deflate_pending(Z_SYNC_FLUSH);
}

bool JournalWriter::finish(std::string& error)
{
    // Nothing is open, either because open() did not create the file or because finish() has
    // already run, so no second End record is written.
    if (file_ == nullptr) {
        return !failed_;
    }
    JournalRecord end;
    end.op = JournalOp::End;
    write(end);
    // Also writes zlib's closing checksum, by which parse_journal detects a changed file.
    deflate_pending(Z_FINISH);
    if (std::fclose(file_) != 0) {
        failed_ = true;
    }
    // Keeps the destructor from closing the file a second time and makes is_open() false.
    file_ = nullptr;
    if (failed_) {
        error = "cannot write the journal " + path_;
    }
    return !failed_;
}

// ---- Reading ---------------------------------------------------------------------------------------

bool parse_journal(const uint8_t* data, size_t size, Journal& journal, std::string& error)
{
    // Works in two passes: inflate the whole body, then decode every record once to check it.
    // Results of an earlier parse are cleared first. After a failure the journal may be partly
    // filled and should not be used.
    journal = Journal{};
    size_t body_start = 0;
    if (!parse_header(data, size, journal.header, body_start, error)) {
        return false;
    }

    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        error = "cannot start reading the compressed records";
        return false;
    }
    z.next_in = const_cast<Bytef*>(data + body_start);
    // zlib counts input in a uInt, which may be narrower than size_t.
    z.avail_in = (uInt)std::min<size_t>(size - body_start, std::numeric_limits<uInt>::max());
    std::string& body = journal.body;
    int status = Z_OK;
    bool stream_cut = false;
    while (true) {
        const size_t before = body.size();
        // Grows the body by one chunk, lets inflate write straight into it, then trims it to what
        // was produced. Resizing can move the string, so `next_out` is set anew each round.
        body.resize(before + INFLATE_CHUNK);
        z.next_out = reinterpret_cast<Bytef*>(body.data() + before);
        z.avail_out = INFLATE_CHUNK;
        status = inflate(&z, Z_NO_FLUSH);
        body.resize(before + (INFLATE_CHUNK - z.avail_out));
        if (status == Z_STREAM_END) {
            break;
        }
        // Z_BUF_ERROR is left out on purpose: it only says that no progress was possible, and the
        // test for used-up input below handles it.
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR) {
            // The checksum comes last, so a changed byte that still inflates is only found at the end.
            const bool checksum = z.msg != nullptr && std::strcmp(z.msg, "incorrect data check") == 0;
            error = checksum ? "the compressed records fail their checksum at byte " +
                                   std::to_string(body_start + z.total_in) + ": the file was changed after it was written"
                             : "the compressed records are damaged at byte " + std::to_string(body_start + z.total_in) +
                                   (z.msg ? std::string(" (") + z.msg + ")" : std::string());
            inflateEnd(&z);
            return false;
        }
        // Tested after each chunk, so a small file that inflates enormously is stopped within 64
        // KiB of the limit.
        if (body.size() > JOURNAL_MAX_BODY_BYTES) {
            error = "the records inflate to more than " + std::to_string(JOURNAL_MAX_BODY_BYTES >> 20) +
                    " MiB (byte " + std::to_string(body_start + z.total_in) + ")";
            inflateEnd(&z);
            return false;
        }
        // If the output is full as well, inflate may still hold data, so another round is needed
        // before calling the file cut.
        if (z.avail_in == 0 && z.avail_out != 0) {
            stream_cut = true;  // all input used and inflate wants more: the file was cut short
            break;
        }
    }
    const size_t used = body_start + z.total_in;
    inflateEnd(&z);
    // A finished stream must end exactly at the end of the file.
    if (!stream_cut && used != size) {
        error = std::to_string(size - used) + " bytes follow the compressed records (byte " + std::to_string(used) + ")";
        return false;
    }

    // Check every record; remember where the last whole frame ends.
    Running run;
    RecordReader reader(body, 0);
    JournalRecord r;
    size_t last_frame_end = 0;
    uint64_t frames = 0;
    bool ended = false;
    while (true) {
        // Taken before the read, which moves on even when it fails.
        const size_t at = reader.offset();
        std::string why;
        const Decoded d = reader.read(run, r, why);
        if (d == Decoded::End) {
            break;
        }
        // A record broken off in the middle is handled like a cut file, not as an error: the
        // frames before it can still be played.
        if (d == Decoded::Cut) {
            stream_cut = true;
            break;
        }
        if (d == Decoded::Bad) {
            error = "record at byte " + std::to_string(at) + " of the inflated records (frame " + std::to_string(frames) +
                    "): " + why;
            return false;
        }
        // A failed present also closes a frame, so both count.
        if (r.op == JournalOp::Present || r.op == JournalOp::PresentFailed) {
            ++frames;
            last_frame_end = reader.offset();
        } else if (r.op == JournalOp::Checkpoint) {
            // Totals must match exactly: after 120 presents a checkpoint has to say frame 120,
            // with the clock and calendar last read. A lost or moved record shows up here even if
            // every record decodes.
            if (r.frame != frames || r.ms != run.ms || r.seconds != run.seconds) {
                error = "record at byte " + std::to_string(at) + " of the inflated records: checkpoint says frame " +
                        std::to_string(r.frame) + ", clock " + std::to_string(r.ms) + ", calendar " +
                        std::to_string(r.seconds) + ", but the records before it give frame " + std::to_string(frames) +
                        ", clock " + std::to_string(run.ms) + ", calendar " + std::to_string(run.seconds) +
                        " (records out of order or lost)";
                return false;
            }
        } else if (r.op == JournalOp::End) {
            ended = true;
            if (reader.offset() != body.size()) {
                error = "record at byte " + std::to_string(reader.offset()) + " of the inflated records: " +
                        std::to_string(body.size() - reader.offset()) + " bytes follow the end record";
                return false;
            }
            break;
        }
    }
    journal.complete = ended;
    // The End record decides. A file that lacks only the closing bytes of its zlib stream still
    // counts as complete, and its body keeps the End record.
    if (ended) {
        journal.frames = frames;
        return true;
    }
    journal.frames = frames;
    // Drops the records after the last present, which belong to an unfinished frame. With no whole
    // frame the body becomes empty, and parsing still succeeds.
    journal.body.resize(last_frame_end);
    journal.truncation = std::string(stream_cut ? "the journal was cut short" : "the journal has no end record") +
                         " after " + std::to_string(size) + " bytes; it replays its " + std::to_string(frames) +
                         " whole frames";
    return true;
}

bool load_journal(const std::string& path, Journal& journal, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the journal " + path + ": " + std::strerror(errno);
        return false;
    }
    // The records inflate to more than the file holds, so a larger file cannot be a journal we accept.
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // The read below starts at the current position, so the stream has to go back to the
    // beginning.
    in.seekg(0, std::ios::beg);
    if (length > (std::streamoff)JOURNAL_MAX_BODY_BYTES) {
        error = path + ": larger than " + std::to_string(JOURNAL_MAX_BODY_BYTES >> 20) + " MiB, which no journal is";
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read the journal " + path;
        return false;
    }
    if (!parse_journal(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), journal, error)) {
        // parse_journal knows only bytes, so the path is added to its message here.
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Decodes one record from the saved offset and readings, and stores both again for the next call.
// Checkpoints are passed over, as parse_journal has already compared them. The End record is
// handed out like any other; the call after it returns false.
bool JournalCursor::next(JournalRecord& record)
{
    while (true) {
        RecordReader reader(body_, offset_);
        // The values are matched by position, so they must follow the order in which Running
        // declares its fields.
        Running run{last_ms_, last_seconds_, last_x_, last_y_};
        std::string why;
        if (reader.read(run, record, why) != Decoded::Ok) {
            return false;
        }
        // Saved before the checkpoint test, or the loop would read the same checkpoint forever.
        offset_ = reader.offset();
        last_ms_ = run.ms;
        last_seconds_ = run.seconds;
        last_x_ = run.x;
        last_y_ = run.y;
        if (record.op != JournalOp::Checkpoint) {
            return true;
        }
    }
}

// Advances a copy, so this cursor's offset and readings stay put and the following next() returns
// the same record.
bool JournalCursor::peek(JournalRecord& record) const
{
    JournalCursor copy = *this;
    return copy.next(record);
}

// Hashes the present file for each recorded texture and returns one line per difference, in header
// order. An empty result means that all match; a texture missing both then and now counts as a
// match.
std::vector<std::string> journal_texture_differences(const JournalHeader& header, const std::string& folder)
{
    std::vector<std::string> lines;
    for (const JournalTextureHash& recorded : header.textures) {
        const JournalTextureHash now = hash_texture_file(folder, recorded.name);
        if (recorded.present && !now.present) {
            lines.push_back(recorded.name + " is missing here but was loaded in the recorded run");
        } else if (!recorded.present && now.present) {
            lines.push_back(recorded.name + " is here but was missing in the recorded run");
        } else if (recorded.present && (recorded.size != now.size || recorded.hash != now.hash)) {
            lines.push_back(recorded.name + " differs from the file of the recorded run");
        }
    }
    return lines;
}

}  // namespace qv::platform
