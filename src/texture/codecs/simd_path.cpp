// The texture library's vector path: forced by a caller, else chosen once from QV_SIMD, held to what the
// processor offers. Read on every row, so the choice is one relaxed atomic load after the first.
#include "simd_path.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cpu_features.h"

namespace qv::texture {
namespace {

constexpr const char* ENVIRONMENT_NAME = "QV_SIMD";
constexpr size_t MAX_SHOWN_BYTES = 32;  // of a bad value, in its message
constexpr int NOT_CHOSEN = -1;

struct PathName {
    SimdPath path;
    const char* name;
};

constexpr PathName PATH_NAMES[] = {{SIMD_OFF, "off"}, {SIMD_SSE2, "sse2"}, {SIMD_AVX2, "avx2"}};

// The path in force; NOT_CHOSEN until the first question after start or reset_simd_path.
std::atomic<int> active_path{NOT_CHOSEN};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value as it may be printed: bytes outside printable ASCII as \xNN, cut after MAX_SHOWN_BYTES.
std::string printable(const char* text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    size_t shown = 0;
    for (; text[shown] != '\0' && shown < MAX_SHOWN_BYTES; ++shown) {
        const unsigned char c = static_cast<unsigned char>(text[shown]);
        if (c >= ' ' && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    if (text[shown] != '\0') out += "...";
    return out;
}

// QV_SIMD's choice, read and (when bad) reported once per process; the widest when it is unset or empty.
SimdPath environment_path()
{
    static const SimdPath chosen = [] {
        const char* value = std::getenv(ENVIRONMENT_NAME);
        SimdPath path = SIMD_AVX2;
        if (value != nullptr && value[0] != '\0' && !parse_simd_path(value, &path)) {
            std::fprintf(stderr, "%s=\"%s\" is not off, sse2 or avx2; ignored\n", ENVIRONMENT_NAME,
                         printable(value).c_str());
            path = SIMD_AVX2;
        }
        return path;
    }();
    return chosen;
}

SimdPath offered(SimdPath wanted)
{
    const SimdPath widest = widest_simd_path();
    return wanted < widest ? wanted : widest;
}

}  // namespace

SimdPath widest_simd_path()
{
    if (codec_detail::cpu_has_avx2()) return SIMD_AVX2;
#if defined(__SSE2__)
    return SIMD_SSE2;
#else
    return SIMD_OFF;
#endif
}

SimdPath simd_path()
{
    const int active = active_path.load(std::memory_order_relaxed);
    if (active != NOT_CHOSEN) return static_cast<SimdPath>(active);
    const SimdPath path = offered(environment_path());
    active_path.store(path, std::memory_order_relaxed);
    return path;
}

void set_simd_path(SimdPath wanted)
{
    active_path.store(offered(wanted), std::memory_order_relaxed);
}

void reset_simd_path()
{
    active_path.store(NOT_CHOSEN, std::memory_order_relaxed);
}

const char* simd_path_name(SimdPath path)
{
    for (const PathName& entry : PATH_NAMES)
        if (entry.path == path) return entry.name;
    return "unknown";
}

bool parse_simd_path(const char* text, SimdPath* path)
{
    for (const PathName& entry : PATH_NAMES) {
        size_t i = 0;
        while (entry.name[i] != '\0' && lower(text[i]) == entry.name[i]) ++i;
        if (entry.name[i] == '\0' && text[i] == '\0') {
            *path = entry.path;
            return true;
        }
    }
    return false;
}

}  // namespace qv::texture
