// Tests of the C runtime generator and HRESULT_FROM_WIN32 against their published values.
#include <gtest/gtest.h>

#include "win32/types.h"

TEST(Win32Crt, RandGivesTheSequenceTheGameReliesOn)
{
    // The first ten values of the classic generator after srand(1).
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    crt::srand(1);
    for (int value : expected) {
        EXPECT_EQ(crt::rand(), value);
    }
    // Seeding again restarts the sequence; seed 0 gives (0 * 214013 + 2531011) >> 16 = 38 first.
    crt::srand(0);
    EXPECT_EQ(crt::rand(), 38);
    crt::srand(1);
    EXPECT_EQ(crt::rand(), 41);
}

TEST(Win32Crt, RandStaysInItsRange)
{
    crt::srand(0xDEADBEEFu);
    for (int i = 0; i < 100000; ++i) {
        const int v = crt::rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, crt::RAND_MAX_VALUE);
    }
}

TEST(Win32Crt, HresultFromWin32)
{
    struct Case {
        long error;
        uint32_t hresult;
    };
    const Case cases[] = {
        {ERROR_SUCCESS, 0u},
        {ERROR_FILE_NOT_FOUND, 0x80070002u},
        {ERROR_PATH_NOT_FOUND, 0x80070003u},
        {ERROR_ACCESS_DENIED, 0x80070005u},
        {ERROR_FILE_INVALID, 0x800703EEu},
        {0x12345, 0x80072345u},  // only the low 16 bits are kept
        {-5, 0xFFFFFFFBu},       // zero or below is returned unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ((uint32_t)HRESULT_FROM_WIN32(c.error), c.hresult) << c.error;
    }
}
