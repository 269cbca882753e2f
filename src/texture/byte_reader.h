// The one bounds-checked cursor every image reader reads a file's bytes through: little-endian fields, skips,
// and whole byte ranges taken in place. Reading past the end sets a sticky overrun flag and yields zeros.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

namespace qv::texture {

// Callers check overrun() (or take()'s null) before any pixel is written, so a truncated file fails
// instead of decoding zeros.
class ByteReader {
public:
    ByteReader(const BYTE* data, size_t size) : data_(data), size_(data ? size : 0) {}

    bool overrun() const { return overrun_; }
    size_t size() const { return size_; }
    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }
    bool at_end() const { return position_ == size_; }
    // The next unread byte (valid while remaining() > 0).
    const BYTE* cursor() const { return data_ + position_; }

    BYTE get8()
    {
        if (!has(1)) return 0;
        return data_[position_++];
    }
    // The next byte without consuming it; 0 (and no overrun) at the end.
    BYTE peek8() const { return position_ < size_ ? data_[position_] : 0; }
    WORD get16le()
    {
        if (!has(2)) return 0;
        const BYTE* p = data_ + position_;
        position_ += 2;
        return (WORD)(p[0] | (p[1] << 8));
    }
    DWORD get32le()
    {
        if (!has(4)) return 0;
        const BYTE* p = data_ + position_;
        position_ += 4;
        return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
    }
    void skip(size_t count)
    {
        if (has(count)) position_ += count;
    }
    // The next `count` bytes in place, or null (and the overrun set) when fewer remain.
    const BYTE* take(size_t count)
    {
        if (!has(count)) return nullptr;
        const BYTE* p = data_ + position_;
        position_ += count;
        return p;
    }
    // Moves to an absolute offset; past the end is an overrun.
    void seek(size_t offset)
    {
        if (offset > size_) {
            fail();
        } else if (!overrun_) {
            position_ = offset;
        }
    }
    // Marks the data as overrun, e.g. when a field promises more than there is.
    void fail()
    {
        overrun_ = true;
        position_ = size_;
    }

private:
    bool has(size_t count)
    {
        if (overrun_ || count > size_ - position_) {
            fail();
            return false;
        }
        return true;
    }

    const BYTE* data_;
    size_t size_;
    size_t position_ = 0;
    bool overrun_ = false;
};

// Little-endian fields at a fixed offset of a header already known to be long enough.
inline WORD load16le(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }
inline DWORD load32le(const BYTE* p)
{
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

}  // namespace qv::texture
