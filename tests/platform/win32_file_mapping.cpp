// Tests of the read-only file mapping: the bytes of a real file, and the Win32 error code of each failure.
// The permission case drops to an unprivileged user in a child process when the tests run as root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "win32/types.h"

namespace {

constexpr uid_t NOBODY = 65534;
constexpr size_t LARGE_FILE_BYTES = 70001;  // past one allocation granule

class Win32FileMapping : public ::testing::Test {
protected:
    void SetUp() override
    {
        chmod(dir_.c_str(), 0755);  // reachable for the unprivileged child
    }

    std::string write_file(const std::string& name, const std::vector<unsigned char>& bytes, mode_t mode = 0644)
    {
        const std::string path = dir_ + "/" + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        close(fd);
        chmod(path.c_str(), mode);
        return path;
    }

    static HANDLE open_file(const std::string& path)
    {
        return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }

    qv::test::ScratchFolder scratch_{"mapping"};
    const std::string dir_ = scratch_.path().string();
};

}  // namespace

TEST_F(Win32FileMapping, MapsTheWholeFileReadOnly)
{
    std::vector<unsigned char> bytes(LARGE_FILE_BYTES);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = (unsigned char)(i * 7 + (i >> 8));
    }
    const std::string path = write_file("texture.qmd", bytes);

    HANDLE file = open_file(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD high = 123;
    EXPECT_EQ(GetFileSize(file, &high), (DWORD)LARGE_FILE_BYTES);
    EXPECT_EQ(high, 0u);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    // The view outlives both handles, as on Windows.
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(std::memcmp(view, bytes.data(), bytes.size()), 0);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST_F(Win32FileMapping, BackslashesSeparateFolders)
{
    mkdir((dir_ + "/pack").c_str(), 0755);
    write_file("pack/00.qmd", {1, 2, 3});
    std::string windows_path = dir_ + "\\pack\\00.qmd";
    HANDLE file = open_file(windows_path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 3u);
    CloseHandle(file);
}

TEST_F(Win32FileMapping, OpeningFailsWithTheWindowsCode)
{
    write_file("plain.qmd", {1});
    mkdir((dir_ + "/folder").c_str(), 0755);
    struct Case {
        std::string name;
        DWORD error;
    };
    const Case cases[] = {
        {"missing.qmd", ERROR_FILE_NOT_FOUND},
        {"no-folder/missing.qmd", ERROR_PATH_NOT_FOUND},
        {"plain.qmd/inside.qmd", ERROR_PATH_NOT_FOUND},  // a file used as a folder
        {"folder", ERROR_ACCESS_DENIED},                 // a folder opened as a file
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(open_file(dir_ + "/" + c.name), INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        EXPECT_EQ((uint32_t)HRESULT_FROM_WIN32(GetLastError()), 0x80070000u | c.error);
    }
}

TEST_F(Win32FileMapping, UnreadableFileIsAccessDenied)
{
    const std::string path = write_file("secret.qmd", {1, 2, 3}, 0000);
    // Root reads every file, so the open is tried by an unprivileged child; its exit status is the error code.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
            _exit(255);
        }
        HANDLE file = open_file(path);
        _exit(file == INVALID_HANDLE_VALUE ? (int)GetLastError() : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 255) {
        GTEST_SKIP() << "cannot drop privileges here";
    }
    EXPECT_EQ(WEXITSTATUS(status), (int)ERROR_ACCESS_DENIED);
}

TEST_F(Win32FileMapping, EmptyFileFailsInTheMappingStep)
{
    const std::string path = write_file("empty.qmd", {});
    HANDLE file = open_file(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 0u);
    EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_INVALID);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(Win32FileMapping, BadHandlesFailCleanly)
{
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(MapViewOfFile(nullptr, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetFileSize(nullptr, nullptr), INVALID_FILE_SIZE);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));

    // A file handle is not a mapping, and a view past the end is refused.
    const std::string path = write_file("small.qmd", {1, 2, 3, 4});
    HANDLE file = open_file(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(MapViewOfFile(file, FILE_MAP_READ, 0, 0, 0), nullptr);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 5), nullptr);
    CloseHandle(mapping);
    CloseHandle(file);
}

// Windows refuses to shrink a mapped file; Linux allows it. A view must stay readable, whole, whatever
// happens to the file, and a file that shrinks before its view is made gives no view at all.
TEST_F(Win32FileMapping, ViewStaysReadableWhenTheFileShrinks)
{
    std::vector<unsigned char> bytes(LARGE_FILE_BYTES);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = (unsigned char)(i * 13 + 5);
    }
    const std::string path = write_file("shrinking.qmd", bytes);
    HANDLE file = open_file(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const auto* view = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);

    const int writer = open(path.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(ftruncate(writer, 4096), 0);
    // Every byte of the view, past the file's new end too (a file mapping would raise SIGBUS here).
    EXPECT_EQ(std::memcmp(view, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(GetFileSize(file, nullptr), 4096u);  // the size now, as on Windows
    EXPECT_TRUE(UnmapViewOfFile(view));

    // Shrunk between the mapping and the view: the view would hold bytes the file no longer has.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_HANDLE_EOF);
    ASSERT_EQ(ftruncate(writer, 0), 0);
    close(writer);
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(Win32FileMapping, SizesPast32BitsKeepTheirHighWord)
{
    const std::string path = write_file("huge.qmd", {});
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const off_t size = ((off_t)1 << 32) + 196662;
    if (ftruncate(fd, size) != 0) {
        close(fd);
        GTEST_SKIP() << "no sparse 4 GiB file here";
    }
    close(fd);
    HANDLE file = open_file(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(file, &high), 196662u);
    EXPECT_EQ(high, 1u);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(Win32FileMapping, FileAttributesTellAFolderFromAFile)
{
    write_file("plain.qmd", {1});
    mkdir((dir_ + "/folder").c_str(), 0755);
    EXPECT_EQ(GetFileAttributesA((dir_ + "/folder").c_str()), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA((dir_ + "\\plain.qmd").c_str()), (DWORD)FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA((dir_ + "/missing.qmd").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}
