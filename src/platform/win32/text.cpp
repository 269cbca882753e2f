// Code page 932 to UTF-8 through glibc's iconv; invalid input is replaced, never fatal.
// In: NUL-terminated Shift-JIS bytes. Out: a UTF-8 std::string.
#include "win32/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace qv::platform {

namespace {
constexpr const char REPLACEMENT_UTF8[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr size_t OUTPUT_CHUNK = 256;

// Owns one conversion descriptor for the length of a conversion.
class Converter {
public:
    Converter()
    {
        // glibc knows code page 932 by both names; plain Shift-JIS lacks its extensions but beats nothing.
        for (const char* name : {"CP932", "WINDOWS-31J", "SHIFT_JIS"}) {
            cd_ = iconv_open("UTF-8", name);
            if (valid()) {
                break;
            }
        }
    }
    ~Converter()
    {
        if (valid()) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != (iconv_t)-1; }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_ = (iconv_t)-1;
};
}  // namespace

std::string cp932_to_utf8(const char* text)
{
    std::string out;
    if (text == nullptr) {
        return out;
    }
    Converter converter;
    size_t in_left = std::strlen(text);
    if (!converter.valid()) {
        // No code page 932 tables: ASCII stays readable, the rest is marked as unknown.
        for (size_t i = 0; i < in_left; ++i) {
            const unsigned char c = (unsigned char)text[i];
            out += c < 0x80 ? std::string(1, (char)c) : std::string(REPLACEMENT_UTF8);
        }
        return out;
    }
    char* in = const_cast<char*>(text);  // iconv's signature is not const-correct; it does not write the input
    char buffer[OUTPUT_CHUNK];
    while (in_left > 0) {
        char* dst = buffer;
        size_t out_left = sizeof buffer;
        const size_t result = iconv(converter.get(), &in, &in_left, &dst, &out_left);
        out.append(buffer, dst - buffer);
        if (result == (size_t)-1 && errno != E2BIG) {
            // EILSEQ or EINVAL (a lead byte at the end): replace one byte and carry on.
            out += REPLACEMENT_UTF8;
            ++in;
            --in_left;
        }
    }
    return out;
}

}  // namespace qv::platform
