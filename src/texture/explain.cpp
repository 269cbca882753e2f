// The reasons behind the result codes a texture file can end with. Where a reader recognised the file and
// then failed, the file is read once more with a diagnosed decode and the reader's own reason is given.
#include "texture/explain.h"

#include "texture/diagnosis.h"
#include "texture/mapped_file.h"
#include "texture/texture.h"

namespace {

struct Reason {
    HRESULT code;
    const char* text;
};

const Reason REASONS[] = {
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "the file does not exist"},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "the folder does not exist"},
    {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "the file cannot be read: no permission"},
    {HRESULT_FROM_WIN32(ERROR_FILE_INVALID), "the file is empty"},
    {HRESULT_FROM_WIN32(ERROR_HANDLE_EOF),
     "the file became shorter while it was being read: try again once nothing is writing it"},
    {HRESULT_FROM_WIN32(ERROR_READ_FAULT), "the file could not be read (a disk or network error)"},
    {HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), "the file is 4 GiB or larger: a texture file must be smaller"},
    {HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES), "too many files are open"},
    {HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), "there is not enough memory to read the file"},
    {HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), "the file name is too long"},
    {TEXERR_UNRECOGNISED_IMAGE, "no reader recognises these bytes"},
    {E_OUTOFMEMORY, "the picture needs more memory than there is"},
    {D3DERR_OUTOFVIDEOMEMORY, "the device has no room for a texture this large"},
    {D3DERR_NOTAVAILABLE, "the device takes none of the texture formats this picture could become"},
    {D3DERR_INVALIDCALL, "the loader was called with an argument it does not take (a filter word, usage or size)"},
    {E_FAIL, "the picture could not be converted to the texture's format"},
};

bool is_folder(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The reason of the first reader that recognised the file, or empty.
std::string reader_reason(const char* path)
{
    MappedFile file;
    if (FAILED(file.open(path))) return {};
    DecodedImage image;
    qv::texture::DecodeDiagnosis diagnosis;
    qv::texture::decode_image_diagnosed(&image, file.view, file.size, nullptr, nullptr, &diagnosis);
    return diagnosis.reason;
}

}  // namespace

std::string explain_texture_failure(const char* path, HRESULT result)
{
    // Windows refuses to open a folder as a file with the same code as a file it may not read.
    if (path && result == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) && is_folder(path)) return "this is a folder";
    if (path && result == TEXERR_UNRECOGNISED_IMAGE) {
        std::string reason = reader_reason(path);
        if (!reason.empty()) return reason;
    }
    for (const Reason& reason : REASONS) {
        if (reason.code == result) return reason.text;
    }
    return "the texture could not be made from this file";
}
