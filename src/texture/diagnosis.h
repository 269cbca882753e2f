// Why a reader that recognised a file then gave up on it, in words for the person who made the file
// ("PNG: the data ends early (truncated)"). Readers note a reason as they fail; decode_image_diagnosed
// collects the first reader's. The codes the loader returns do not change.
#pragma once

#include <string>

#include "texture/decode_image.h"

namespace qv::texture {

// Written by decode_image_diagnosed; read by the tools and the game's texture warnings.
struct DecodeDiagnosis {
    const char* reader = nullptr;  // the first reader, in detection order, that recognised the bytes and failed
    std::string reason;            // its reason, beginning with the format's name
};

// decode_image_with_reader that also keeps the reason of the first reader that recognised the bytes and
// then failed (none when one succeeded or none recognised them).
HRESULT decode_image_diagnosed(DecodedImage* image, const void* data, UINT size, ImageInfo* info,
                               const char** reader_name, DecodeDiagnosis* diagnosis);

// Called by a reader that has recognised its format, as it fails: printf-style text, kept only while a
// diagnosed decode runs, and only the first a reader gives. Cheap when nobody listens.
void note_reader_failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether a diagnosed decode is listening (readers skip formatting a reason otherwise).
bool diagnosing();

// Where the running reader's reason goes (null: nowhere). Set around each reader by decode_image_diagnosed.
void listen_for_reason(std::string* reason);

}  // namespace qv::texture
