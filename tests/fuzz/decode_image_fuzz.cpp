// Fuzz target: decode_image (or, built with QV_FUZZ_READER, one reader on its own) over arbitrary bytes.
// Every result is success with a readable picture or a failure code; the record is always freed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so that a reader reading past the end trips the sanitizer even for
    // the empty input.
    std::vector<BYTE> bytes(data, data + size);
    DecodedImage image;
#ifdef QV_FUZZ_READER
    const HRESULT result = QV_FUZZ_READER(&image, bytes.data(), (UINT)bytes.size());
#else
    ImageInfo info{};
    const HRESULT result = decode_image(&image, bytes.data(), (UINT)bytes.size(), &info);
    if (SUCCEEDED(result) && (info.width != (UINT)image.right || info.height != (UINT)image.bottom)) {
        std::abort();
    }
    // No bytes at all (a null pointer here) is a bad call; anything else is recognised or not.
    if (FAILED(result) && result != TEXERR_UNRECOGNISED_IMAGE && !(size == 0 && result == D3DERR_INVALIDCALL)) {
        std::abort();
    }
#endif
    if (SUCCEEDED(result)) {
        volatile unsigned sink = fuzz_support::touch_picture(&image);
        (void)sink;
    }
    return 0;
}
