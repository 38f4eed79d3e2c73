#pragma once
// Fixed-width integer names, the "no index" value and the debug-only check
// macro shared by every engine and game file.
// - `check` is for our own bugs only, never for outside input: it compiles
//   away in release builds and aborts in debug builds.
// - `TEXT` keeps literals as they stand: every engine string is UTF-8.

#include <cstdint>
#include <cstdlib>

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;

inline constexpr int32 INDEX_NONE = -1;

#define TEXT(x) x

#ifdef NDEBUG
#define check(expr) ((void)0)
#else
#define check(expr) ((expr) ? (void)0 : std::abort())
#endif

namespace ESearchCase
{
enum Type
{
    CaseSensitive,
    IgnoreCase,
};
}
