// result_name: the one table from every result code the texture library and the layer's file mapping can
// return to its name; format_name and format_from_name: the same for pixel formats. For tools and messages.
#include <cstring>

#include "texture/texture.h"

namespace {

// The file mapping's errors that win32/types.h does not name.
constexpr long ERROR_SHARING_VIOLATION_CODE = 32;
// HRESULT_FROM_WIN32 puts the plain error number in the low 16 bits, so 32 above is matched as
// 0x80070020. A caller holding a raw error number must convert it before calling result_name.
constexpr long ERROR_FILENAME_EXCED_RANGE_CODE = 206;
constexpr long ERROR_INVALID_ADDRESS_CODE = 487;
constexpr long ERROR_MAPPED_ALIGNMENT_CODE = 1132;

// Names are string literals, so a pointer handed out by result_name stays valid for the whole run
// and must not be freed.
struct ResultName {
    HRESULT code;
    const char* name;
};

// E_OUTOFMEMORY and E_INVALIDARG are also what HRESULT_FROM_WIN32 makes of ERROR_OUTOFMEMORY (14) and
// ERROR_INVALID_PARAMETER (87); they keep their own names.
const ResultName RESULT_NAMES[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_FAIL, "E_FAIL"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {TEXERR_UNRECOGNISED_IMAGE, "TEXERR_UNRECOGNISED_IMAGE"},
    {D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT"},
    {D3DERR_UNSUPPORTEDTEXTUREFILTER, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {D3DERR_CONFLICTINGRENDERSTATE, "D3DERR_CONFLICTINGRENDERSTATE"},
    {D3DERR_NOTFOUND, "D3DERR_NOTFOUND"},
    {D3DERR_MOREDATA, "D3DERR_MOREDATA"},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
    {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
    {D3DERR_INVALIDDEVICE, "D3DERR_INVALIDDEVICE"},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
    {D3DERR_DRIVERINVALIDCALL, "D3DERR_DRIVERINVALIDCALL"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND"},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "ERROR_PATH_NOT_FOUND"},
    {HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES), "ERROR_TOO_MANY_OPEN_FILES"},
    {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "ERROR_ACCESS_DENIED"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), "ERROR_INVALID_HANDLE"},
    {HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), "ERROR_NOT_ENOUGH_MEMORY"},
    {HRESULT_FROM_WIN32(ERROR_READ_FAULT), "ERROR_READ_FAULT"},
    {HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), "ERROR_HANDLE_EOF"},
    {HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), "ERROR_FILE_TOO_LARGE"},
    {HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION_CODE), "ERROR_SHARING_VIOLATION"},
    {HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE_CODE), "ERROR_FILENAME_EXCED_RANGE"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_ADDRESS_CODE), "ERROR_INVALID_ADDRESS"},
    {HRESULT_FROM_WIN32(ERROR_FILE_INVALID), "ERROR_FILE_INVALID"},
    {HRESULT_FROM_WIN32(ERROR_MAPPED_ALIGNMENT_CODE), "ERROR_MAPPED_ALIGNMENT"},
};

// One table of these serves both directions: format_name searches by format, format_from_name by
// name. A new format therefore needs only one new entry.
struct FormatName {
    D3DFORMAT format;
    const char* name;
};

// Each name must start with the seven-character prefix, because format_from_name also compares
// from that offset. A shorter string here would make it read past the terminator. D3DFMT_UNKNOWN
// is an entry in its own right, so "UNKNOWN" is a name that can be found.
const FormatName FORMAT_NAMES[] = {
    {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"},
    {D3DFMT_R8G8B8, "D3DFMT_R8G8B8"},
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8"},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5"},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5"},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5"},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4"},
    {D3DFMT_R3G3B2, "D3DFMT_R3G3B2"},
    {D3DFMT_A8, "D3DFMT_A8"},
    {D3DFMT_A8R3G3B2, "D3DFMT_A8R3G3B2"},
    {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4"},
    {D3DFMT_A8P8, "D3DFMT_A8P8"},
    {D3DFMT_P8, "D3DFMT_P8"},
    {D3DFMT_L8, "D3DFMT_L8"},
    {D3DFMT_A8L8, "D3DFMT_A8L8"},
    {D3DFMT_A4L4, "D3DFMT_A4L4"},
    {D3DFMT_V8U8, "D3DFMT_V8U8"},
    {D3DFMT_L6V5U5, "D3DFMT_L6V5U5"},
    {D3DFMT_X8L8V8U8, "D3DFMT_X8L8V8U8"},
    {D3DFMT_Q8W8V8U8, "D3DFMT_Q8W8V8U8"},
    {D3DFMT_V16U16, "D3DFMT_V16U16"},
    {D3DFMT_W11V11U10, "D3DFMT_W11V11U10"},
    {D3DFMT_UYVY, "D3DFMT_UYVY"},
    {D3DFMT_YUY2, "D3DFMT_YUY2"},
    {D3DFMT_DXT1, "D3DFMT_DXT1"},
    {D3DFMT_DXT2, "D3DFMT_DXT2"},
    {D3DFMT_DXT3, "D3DFMT_DXT3"},
    {D3DFMT_DXT4, "D3DFMT_DXT4"},
    {D3DFMT_DXT5, "D3DFMT_DXT5"},
};

// Skipping seven characters of "D3DFMT_A8" leaves "A8", which is how the short spelling is matched
// without a second table.
constexpr size_t FORMAT_PREFIX_LENGTH = 7;  // "D3DFMT_"

}  // namespace

// Compares the whole code, not just its failure bit, so a success code other than S_OK or S_FALSE
// is also unknown. The first match wins; if two entries ever share a code, the earlier name is
// returned.
const char* result_name(HRESULT result)
{
    // The fallback keeps the result non-null, so callers can print it without a test.
    const char* name = "unknown result";
    for (const ResultName& entry : RESULT_NAMES) {
        if (entry.code == result) {
            name = entry.name;
            break;
        }
    }
    return name;
}

// A linear search by value. An unlisted format and D3DFMT_UNKNOWN itself give the same string, so
// the caller cannot tell the two apart from the result.
const char* format_name(D3DFORMAT format)
{
    const char* name = "D3DFMT_UNKNOWN";
    for (const FormatName& entry : FORMAT_NAMES) {
        if (entry.format == format) {
            name = entry.name;
            break;
        }
    }
    return name;
}

// Matching is exact and case-sensitive: "DXT1" and "D3DFMT_DXT1" both succeed, "dxt1" does not. On
// failure *format keeps its old value, so callers must look at the return value first. "UNKNOWN"
// returns true and stores D3DFMT_UNKNOWN.
bool format_from_name(const char* name, D3DFORMAT* format)
{
    bool found = false;
    for (const FormatName& entry : FORMAT_NAMES) {
        // The null test has to stay in front of strcmp, which may not be given a null pointer. A
        // null name thus fails for each entry and the function returns false.
        if (name && (std::strcmp(name, entry.name) == 0 || std::strcmp(name, entry.name + FORMAT_PREFIX_LENGTH) == 0)) {
            // A null format is allowed and turns the call into a plain test of whether the name
            // exists.
            if (format) *format = entry.format;
            found = true;
            break;
        }
    }
    return found;
}
