// Writing and reading journal files: records are deflated in batches with a sync flush after each, so a file
// cut anywhere inflates up to its last flush; a reader caps the inflated size and refuses bytes after the stream.
#include "journal/journal_file.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace qv::platform {

namespace {
constexpr size_t INFLATE_CHUNK = 64u << 10;
}  // namespace

// ---- Writing ---------------------------------------------------------------------------------------

JournalWriter::~JournalWriter()
{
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
    const std::string text = format_journal_header(header);
    auto* z = new z_stream{};
    if (deflateInit(z, Z_DEFAULT_COMPRESSION) != Z_OK) {
        delete z;
        error = "cannot start compressing the journal";
        return false;
    }
    stream_ = z;
    failed_ = std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0;
    if (failed_) {
        error = "cannot write the journal " + path + ": " + std::strerror(errno);
    }
    return !failed_;
}

void JournalWriter::write(const JournalRecord& r)
{
    encode_record(pending_, r, last_);
}

void JournalWriter::deflate_pending(int mode)
{
    auto* z = static_cast<z_stream*>(stream_);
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
    pending_.clear();
    if (std::fflush(file_) != 0) {
        failed_ = true;
    }
}

void JournalWriter::flush()
{
    // A sync flush ends on a byte boundary, so a reader of a file cut here inflates everything before it.
    deflate_pending(Z_SYNC_FLUSH);
}

bool JournalWriter::finish(std::string& error)
{
    if (file_ == nullptr) {
        return !failed_;
    }
    JournalRecord end;
    end.op = JournalOp::End;
    write(end);
    deflate_pending(Z_FINISH);
    if (std::fclose(file_) != 0) {
        failed_ = true;
    }
    file_ = nullptr;
    if (failed_) {
        error = "cannot write the journal " + path_;
    }
    return !failed_;
}

// ---- Reading ---------------------------------------------------------------------------------------

bool parse_journal(const uint8_t* data, size_t size, Journal& journal, std::string& error)
{
    journal = Journal{};
    size_t body_start = 0;
    if (!parse_journal_header(data, size, journal.header, body_start, error)) {
        return false;
    }

    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        error = "cannot start reading the compressed records";
        return false;
    }
    z.next_in = const_cast<Bytef*>(data + body_start);
    z.avail_in = (uInt)std::min<size_t>(size - body_start, std::numeric_limits<uInt>::max());
    std::string& body = journal.body;
    int status = Z_OK;
    bool stream_cut = false;
    while (true) {
        const size_t before = body.size();
        body.resize(before + INFLATE_CHUNK);
        z.next_out = reinterpret_cast<Bytef*>(body.data() + before);
        z.avail_out = INFLATE_CHUNK;
        status = inflate(&z, Z_NO_FLUSH);
        body.resize(before + (INFLATE_CHUNK - z.avail_out));
        // Before the end of the stream is taken: the call that ends it may be the one that passes the cap.
        if (body.size() > JOURNAL_MAX_BODY_BYTES) {
            error = "the records inflate to more than " + std::to_string(JOURNAL_MAX_BODY_BYTES >> 20) +
                    " MiB (byte " + std::to_string(body_start + z.total_in) + ")";
            inflateEnd(&z);
            return false;
        }
        if (status == Z_STREAM_END) {
            break;
        }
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
        if (z.avail_in == 0 && z.avail_out != 0) {
            stream_cut = true;  // all input used and inflate wants more: the file was cut short
            break;
        }
    }
    const size_t used = body_start + z.total_in;
    inflateEnd(&z);
    if (!stream_cut && used != size) {
        error = std::to_string(size - used) + " bytes follow the compressed records (byte " + std::to_string(used) + ")";
        return false;
    }

    // Check every record; remember where the last whole frame ends.
    RecordDeltas run;
    size_t offset = 0;
    JournalRecord r;
    size_t last_frame_end = 0;
    uint64_t frames = 0;
    bool ended = false;
    while (true) {
        const size_t at = offset;
        std::string why;
        const RecordStatus d = decode_record(body, offset, run, r, why);
        if (d == RecordStatus::End) {
            break;
        }
        if (d == RecordStatus::Cut) {
            stream_cut = true;
            break;
        }
        if (d == RecordStatus::Bad) {
            error = "record at byte " + std::to_string(at) + " of the inflated records (frame " + std::to_string(frames) +
                    "): " + why;
            return false;
        }
        if (r.op == JournalOp::Present || r.op == JournalOp::PresentFailed) {
            ++frames;
            last_frame_end = offset;
        } else if (r.op == JournalOp::Checkpoint) {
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
            if (offset != body.size()) {
                error = "record at byte " + std::to_string(offset) + " of the inflated records: " +
                        std::to_string(body.size() - offset) + " bytes follow the end record";
                return false;
            }
            break;
        }
    }
    journal.complete = ended;
    if (ended) {
        journal.frames = frames;
        return true;
    }
    journal.frames = frames;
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
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace qv::platform
