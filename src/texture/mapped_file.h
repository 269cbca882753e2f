// MappedFile: one file opened read-only through the layer's Win32 file mapping for the duration of a load:
// a name in, a view of all its bytes and their count out; closed (unmapped) by close() or the destructor.
#pragma once

#include "win32/types.h"

struct MappedFile {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = INVALID_HANDLE_VALUE;
    const BYTE* view = nullptr;  // read-only view of the whole file
    DWORD size = 0;              // bytes in the file

    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() { close(); }

    // CreateFileA, GetFileSize, CreateFileMappingA and MapViewOfFile of exactly that size, in that order; the
    // first that fails gives HRESULT_FROM_WIN32 of the last error and nothing more is tried. A file of 4 GiB or
    // more gives HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) before it is mapped. A NULL name is D3DERR_INVALIDCALL.
    HRESULT open(const char* name);
    // Unmaps the view and closes both handles where present, returning every field to its initial value.
    void close();
};
