// The reasons behind the result codes a texture file can end with.
#include "texture/explain.h"

#include "texture/texture.h"

namespace {

struct Reason {
    HRESULT code;
    const char* text;
};

const Reason REASONS[] = {
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "the file does not exist"},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "the folder does not exist"},
    {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "the file cannot be read (no permission, or it is a folder)"},
    {HRESULT_FROM_WIN32(ERROR_FILE_INVALID), "the file is empty"},
    {TEXERR_UNRECOGNISED_IMAGE, "no reader recognises these bytes"},
    {E_OUTOFMEMORY, "the picture needs more memory than there is"},
};

}  // namespace

std::string explain_texture_failure(const char* /*path*/, HRESULT result)
{
    for (const Reason& reason : REASONS) {
        if (reason.code == result) return reason.text;
    }
    return "the texture could not be made from this file";
}
