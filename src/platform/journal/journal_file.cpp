// Writing and reading journal files: records are deflated in batches with a sync flush after each, so a file
// cut anywhere inflates up to its last flush; a reader caps the inflated size and refuses bytes after the stream.
#include "journal/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <system_error>

#include "system/input_file.h"
#include "system/output_file.h"

namespace qv::platform {

namespace {
constexpr size_t INFLATE_CHUNK = 64u << 10;
constexpr int MAX_TEMPORARY_ATTEMPTS = 100;
constexpr int TEMPORARY_LETTERS = 6;
constexpr char TEMPORARY_ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr mode_t NEW_FILE_MODE = 0666;  // as fopen would create it; the umask applies
constexpr size_t MAX_FOLDER_ENTRIES_SEEN = 100000;
}  // namespace

// ---- Writing ---------------------------------------------------------------------------------------

JournalWriter::~JournalWriter()
{
    if (stream_ != nullptr) {
        deflateEnd(static_cast<z_stream*>(stream_));
        delete static_cast<z_stream*>(stream_);
    }
    // Not finished: the temporary file stays as it is, a journal cut short, as after a kill.
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void JournalWriter::note_failure()
{
    if (!failed_) {
        failed_ = true;
        failure_errno_ = errno;
    }
}

namespace {

std::string temporary_name(const std::string& path, std::random_device& random)
{
    std::string name = path + JOURNAL_PARTIAL_SUFFIX;
    for (int i = 0; i < TEMPORARY_LETTERS; ++i) {
        name += TEMPORARY_ALPHABET[random() % (sizeof TEMPORARY_ALPHABET - 1)];
    }
    return name;
}

// A new file beside `path` that holds `header` from the moment it has a name, so that a kill at any moment
// leaves either nothing or a journal that can be read: made unnamed in the folder (O_TMPFILE), written, then
// linked under a free temporary name. Where the file system cannot make unnamed files, it is created under the
// name (exclusively, so nothing already there is written through) and written at once. -1 with errno on failure.
int create_with_header(const std::string& path, const std::string& header, std::string& name)
{
    std::random_device random;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? "." : parent.string();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, NEW_FILE_MODE);
    if (fd >= 0) {
        if (!write_all(fd, header)) {
            const int cause = errno;
            ::close(fd);
            errno = cause;
            return -1;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < MAX_TEMPORARY_ATTEMPTS; ++attempt) {
            name = temporary_name(path, random);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                return fd;
            }
            if (errno != EEXIST) break;
        }
        ::close(fd);
        // No /proc to link through, or some other refusal: the plain way below.
    }
    for (int attempt = 0; attempt < MAX_TEMPORARY_ATTEMPTS; ++attempt) {
        name = temporary_name(path, random);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
        if (fd >= 0) {
            if (write_all(fd, header)) return fd;
            const int cause = errno;
            ::close(fd);
            errno = cause;
            return -1;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

bool JournalWriter::open(const std::string& path, const JournalHeader& header, std::string& error)
{
    path_ = path;
    const int fd = create_with_header(path, format_journal_header(header), temporary_);
    if (fd < 0) {
        error = "cannot write the journal " + path + ": " + std::strerror(errno);
        temporary_.clear();
        return false;
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        error = "cannot write the journal " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    auto* z = new z_stream{};
    if (deflateInit(z, Z_DEFAULT_COMPRESSION) != Z_OK) {
        delete z;
        error = "cannot start compressing the journal";
        return false;
    }
    stream_ = z;
    return true;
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
            note_failure();
        }
    } while (z->avail_out == 0 || (mode == Z_FINISH && status == Z_OK));
    pending_.clear();
    if (std::fflush(file_) != 0) {
        note_failure();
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
    // On disk before it takes the journal's name: a crash after the rename leaves a whole journal.
    if (!failed_ && ::fsync(::fileno(file_)) != 0 && errno != EINVAL) {
        note_failure();
    }
    if (std::fclose(file_) != 0) {
        note_failure();
    }
    file_ = nullptr;
    if (failed_) {
        error = "cannot write the journal " + path_ + ": " + std::strerror(failure_errno_) +
                " (what was written is in " + temporary_ + ")";
        return false;
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        failed_ = true;
        failure_errno_ = errno;
        error = "cannot write the journal " + path_ + ": " + std::strerror(failure_errno_) +
                (failure_errno_ == ENOENT ? " (its folder was removed while the game ran)"
                                          : " (the recording is in " + temporary_ + ")");
        return false;
    }
    return true;
}

std::vector<std::string> unfinished_journals(const std::string& path)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    const fs::path journal(path);
    const std::string prefix = journal.filename().string() + JOURNAL_PARTIAL_SUFFIX;
    const fs::path folder = journal.has_parent_path() ? journal.parent_path() : fs::path(".");
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder of many files is looked at only so far: the note is a courtesy, not a search.
    for (size_t seen = 0; !ec && it != fs::directory_iterator() && seen < MAX_FOLDER_ENTRIES_SEEN; it.increment(ec), ++seen) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) {
            found.push_back((journal.has_parent_path() ? (folder / name).string() : name));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// ---- Reading ---------------------------------------------------------------------------------------

namespace {

// Checks records as they are inflated, so a journal that breaks a rule is refused at the fault, before the rest
// of it is inflated; remembers where the last whole frame ends.
class RecordChecker {
public:
    // Checks every whole record in `body` from where the last call stopped; false with `error` at a bad one.
    bool check(const std::string& body, std::string& error)
    {
        while (!ended_) {
            const size_t at = offset_;
            const uint32_t clock_before = run_.ms;
            std::string why;
            JournalRecord r;
            const RecordStatus d = decode_record(body, offset_, run_, r, why);
            if (d == RecordStatus::End || d == RecordStatus::Cut) {
                cut_ = d == RecordStatus::Cut;
                return true;  // more may come
            }
            const auto place = [&] {
                return "record at byte " + std::to_string(at) + " of the inflated records (frame " +
                       std::to_string(frames_) + "): ";
            };
            if (d == RecordStatus::Bad) {
                error = place() + why;
                return false;
            }
            if (r.op == JournalOp::Clock) {
                readings_in_a_row_ = clock_read_ && r.ms == clock_before ? readings_in_a_row_ + r.count : r.count;
                clock_read_ = true;
                if (readings_in_a_row_ > JOURNAL_MAX_CLOCK_RUN) {
                    error = place() + "the clock reads " + std::to_string(r.ms) + " " +
                            std::to_string(readings_in_a_row_) + " times in a row (at most " +
                            std::to_string(JOURNAL_MAX_CLOCK_RUN) + ")";
                    return false;
                }
            } else if (r.op >= JournalOp::KeyDown && r.op <= JournalOp::Close) {
                if (++frame_events_ > JOURNAL_MAX_FRAME_EVENTS) {
                    error = place() + "more than " + std::to_string(JOURNAL_MAX_FRAME_EVENTS) +
                            " input events before one frame";
                    return false;
                }
            }
            if (r.op == JournalOp::Present || r.op == JournalOp::PresentFailed) {
                ++frames_;
                frame_events_ = 0;
                last_frame_end_ = offset_;
            } else if (r.op == JournalOp::Checkpoint) {
                if (r.frame != frames_ || r.ms != run_.ms || r.seconds != run_.seconds) {
                    error = "record at byte " + std::to_string(at) + " of the inflated records: checkpoint says frame " +
                            std::to_string(r.frame) + ", clock " + std::to_string(r.ms) + ", calendar " +
                            std::to_string(r.seconds) + ", but the records before it give frame " +
                            std::to_string(frames_) + ", clock " + std::to_string(run_.ms) + ", calendar " +
                            std::to_string(run_.seconds) + " (records out of order or lost)";
                    return false;
                }
            } else if (r.op == JournalOp::End) {
                ended_ = true;
            }
        }
        if (offset_ != body.size()) {
            error = "record at byte " + std::to_string(offset_) + " of the inflated records: " +
                    std::to_string(body.size() - offset_) + " bytes follow the end record";
            return false;
        }
        return true;
    }

    bool ended() const { return ended_; }
    bool cut() const { return cut_; }  // the records seen so far end inside a record
    uint64_t frames() const { return frames_; }
    size_t last_frame_end() const { return last_frame_end_; }

private:
    RecordDeltas run_;
    size_t offset_ = 0;
    size_t last_frame_end_ = 0;
    uint64_t frames_ = 0;
    bool ended_ = false;
    bool cut_ = false;
    bool clock_read_ = false;
    uint64_t readings_in_a_row_ = 0;  // of the clock's present value
    uint64_t frame_events_ = 0;       // since the last present
};

}  // namespace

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
    RecordChecker checker;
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
        if (!checker.check(body, error)) {
            inflateEnd(&z);
            return false;
        }
        if (status == Z_STREAM_END) {
            break;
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
    stream_cut = stream_cut || checker.cut();
    journal.complete = checker.ended();
    journal.frames = checker.frames();
    if (checker.ended()) {
        return true;
    }
    journal.body.resize(checker.last_frame_end());
    journal.truncation = std::string(stream_cut ? "the journal was cut short" : "the journal has no end record") +
                         " after " + std::to_string(size) + " bytes; it replays its " + std::to_string(journal.frames) +
                         " whole frames";
    return true;
}

bool load_journal(const std::string& path, Journal& journal, std::string& error)
{
    InputFile file;
    if (!file.open(path, InputKind::AllowStreams, error)) {
        error = "cannot open the journal " + error;
        return false;
    }
    // The records inflate to more than the file holds, so a larger file cannot be a journal we accept.
    const std::string too_large = path + ": larger than " + size_limit_text(JOURNAL_MAX_BODY_BYTES) + ", which no journal is";
    if (file.size_at_open() > JOURNAL_MAX_BODY_BYTES) {
        error = too_large;
        return false;
    }
    std::string bytes;
    bytes.reserve((size_t)file.size_at_open());
    const size_t magic_length = std::strlen(JOURNAL_MAGIC);
    std::string piece(INFLATE_CHUNK, '\0');
    while (true) {
        const ssize_t got = file.read(piece.data(), piece.size(), error);
        if (got < 0) {
            error = "cannot read the journal " + error;
            return false;
        }
        if (got == 0) {
            break;
        }
        // Counted as read: a device or a pipe has no size to check first.
        if (bytes.size() + (size_t)got > JOURNAL_MAX_BODY_BYTES) {
            error = too_large;
            return false;
        }
        bytes.append(piece.data(), (size_t)got);
        // Something that is no journal (a device of zeros) is refused at its first bytes, not read to the limit.
        if (bytes.size() >= magic_length && bytes.compare(0, magic_length, JOURNAL_MAGIC) != 0) {
            break;
        }
    }
    if (!parse_journal(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), journal, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace qv::platform
