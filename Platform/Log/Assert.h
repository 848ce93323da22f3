// ZP_ASSERT(condition, message): a check of the program's own invariants ("the caller holds the model lock"),
// never of what a peer, a file or a user sent (those get an error code). A failed check writes one error line
// to the diagnostic log, naming the file, line and message, and aborts, so that the fault shows where it
// happens. The build turns the checks off with -DZP_ASSERTIONS=OFF (CMake); they are on by default, tests
// included, and cost a comparison each.
#pragma once

namespace zp::log
{
[[noreturn]] void AssertionFailed(const char* condition, const char* message, const char* file, int line);
}

#if ZP_ASSERTIONS
#define ZP_ASSERT(condition, message)                                                                        \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition)) [[unlikely]]                                                                       \
            ::zp::log::AssertionFailed(#condition, message, __FILE__, __LINE__);                             \
    } while (false)
#else
#define ZP_ASSERT(condition, message)                                                                        \
    do                                                                                                       \
    {                                                                                                        \
    } while (false)
#endif
