// Read-only file mapping over POSIX open/fstat/pread, with the Win32 error codes a caller tests for.
// In: ANSI (code page 932) file names. Out: file and mapping handles, read-only views, GetLastError codes.
// A view is a private copy of the file's bytes: Windows refuses to shrink a mapped file, Linux does not, and a
// page of a file mapping past the file's new end raises SIGBUS. A copy stays readable whatever happens to the file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "win32/text.h"
#include "win32/types.h"

namespace {

constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;
// Views start at multiples of this, as on Windows; it is also a multiple of every page size in use.
constexpr uint64_t ALLOCATION_GRANULARITY = 65536;
constexpr int DWORD_BITS = 32;
constexpr DWORD FILE_MAP_WRITE_BIT = 0x0002;

thread_local DWORD last_error = ERROR_SUCCESS;

enum class HandleKind { File, Mapping };

// A file or mapping handle: a small heap object owning one descriptor. A mapping holds its own descriptor,
// so it stays usable after the file handle is closed, as on Windows.
struct KernelObject {
    HandleKind kind = HandleKind::File;
    int fd = -1;
    uint64_t size = 0;  // the file size (File) or the mapping size (Mapping)
};

// Live handles and views; every lookup checks here first so a stale or foreign pointer fails cleanly.
struct HandleTable {
    std::mutex lock;
    std::set<KernelObject*> objects;
    std::map<const void*, size_t> views;  // base address -> length
};

HandleTable& table()
{
    static HandleTable t;
    return t;
}

KernelObject* find_object(HANDLE handle, HandleKind kind)
{
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find((KernelObject*)handle);
    return it != t.objects.end() && (*it)->kind == kind ? *it : nullptr;
}

HANDLE add_object(HandleKind kind, int fd, uint64_t size)
{
    auto* object = new KernelObject{kind, fd, size};
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.objects.insert(object);
    return object;
}

// Windows names folders with either slash; code page 932 texts may hold 0x5C inside a double-byte character,
// so the name is converted before backslashes are read as separators.
std::string posix_path(LPCSTR name)
{
    std::string path = qv::platform::cp932_to_utf8(name);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

bool folder_exists(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return true;  // the current folder
    }
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat st{};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DWORD open_error(int error, const std::string& path)
{
    switch (error) {
    case ENOENT: return folder_exists(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_ACCESS_DENIED;  // EACCES, EPERM, and whatever else refuses the open
    }
}

// Reads `length` bytes at `offset` into a view. A file that has become shorter than its mapping since it was
// made gives ERROR_HANDLE_EOF: the caller gets no view rather than one whose tail was never in the file.
DWORD read_view(int fd, uint64_t offset, BYTE* view, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t got = pread(fd, view + done, length - done, (off_t)(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_READ_FAULT;
        }
        if (got == 0) {
            return ERROR_HANDLE_EOF;
        }
        done += (size_t)got;
    }
    return ERROR_SUCCESS;
}

}  // namespace

DWORD WINAPI GetLastError()
{
    return last_error;
}

void WINAPI SetLastError(DWORD error)
{
    last_error = error;
}

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD, HANDLE)
{
    if (name == nullptr || name[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Only what the texture loader needs: an existing file, opened for reading.
    if (creation != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (access & GENERIC_WRITE) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = posix_path(name);
    // Non-blocking, so that a FIFO cannot hang the open; it is refused below anyway.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        SetLastError(open_error(errno, path));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A folder (or a device) is not a file to read; Windows refuses a folder with access denied.
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return add_object(HandleKind::File, fd, (uint64_t)st.st_size);
}

// Only the attribute a caller here asks about: whether the name is a folder.
DWORD WINAPI GetFileAttributesA(LPCSTR name)
{
    if (name == nullptr || name[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::string path = posix_path(name);
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(open_error(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    SetLastError(ERROR_SUCCESS);
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return FILE_ATTRIBUTE_NORMAL;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD size_high)
{
    KernelObject* object = find_object(file, HandleKind::File);
    struct stat st{};
    if (object == nullptr || fstat(object->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    // The size now, as on Windows, not as it was at the open.
    object->size = (uint64_t)st.st_size;
    if (size_high != nullptr) {
        *size_high = (DWORD)(object->size >> DWORD_BITS);
    }
    SetLastError(ERROR_SUCCESS);  // tells a real size of 0xFFFFFFFF from a failure
    return (DWORD)object->size;
}

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD size_high, DWORD size_low,
                                 LPCSTR)
{
    KernelObject* object = find_object(file, HandleKind::File);
    struct stat st{};
    if (object == nullptr || fstat(object->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    object->size = (uint64_t)st.st_size;
    if (protect != PAGE_READONLY) {
        SetLastError(ERROR_ACCESS_DENIED);  // the file was opened for reading only
        return nullptr;
    }
    uint64_t size = ((uint64_t)size_high << DWORD_BITS) | size_low;
    if (size == 0) {
        size = object->size;
    }
    if (size == 0) {
        SetLastError(ERROR_FILE_INVALID);  // an empty file cannot be mapped
        return nullptr;
    }
    if (size > object->size) {
        SetLastError(ERROR_ACCESS_DENIED);  // growing the file would need write access
        return nullptr;
    }
    const int fd = fcntl(object->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return add_object(HandleKind::Mapping, fd, size);
}

LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes)
{
    const KernelObject* object = find_object(mapping, HandleKind::Mapping);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (access & FILE_MAP_WRITE_BIT) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const uint64_t offset = ((uint64_t)offset_high << DWORD_BITS) | offset_low;
    if (offset % ALLOCATION_GRANULARITY != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    if (offset >= object->size || (bytes != 0 && bytes > object->size - offset)) {
        SetLastError(ERROR_ACCESS_DENIED);  // beyond the end of the mapping
        return nullptr;
    }
    const size_t length = bytes != 0 ? bytes : (size_t)(object->size - offset);
    void* view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (view == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const DWORD error = read_view(object->fd, offset, (BYTE*)view, length);
    // Read-only from here on, as a FILE_MAP_READ view is.
    if (error != ERROR_SUCCESS || mprotect(view, length, PROT_READ) != 0) {
        munmap(view, length);
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.views[view] = length;
    SetLastError(ERROR_SUCCESS);
    return view;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID view)
{
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.views.find(view);
    if (it == t.views.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    munmap(const_cast<void*>(it->first), it->second);
    t.views.erase(it);
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE handle)
{
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find((KernelObject*)handle);
    if (it == t.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    KernelObject* object = *it;
    t.objects.erase(it);
    close(object->fd);
    delete object;
    return TRUE;
}
