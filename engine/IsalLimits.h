#pragma once
// What both users of Intel's ISA-L inflate (TInflater and TDeflateDecoder)
// must respect: ISA-L counts its input and its output in 32-bit fields.

#include <cstdint>

namespace IsalLimits {

// Decoded bytes land in a buffer of this size and are dropped.
inline constexpr uint32_t kOutputSize = 64 * 1024;
// Longer input is fed in pieces of at most this length.
inline constexpr uint64_t kInputPiece = uint64_t{1} << 30;
// ISA-L holds back-references against its output count, so past 2 GiB the
// count is moved back by 1 GiB: it stays far above the 32 KiB window, and
// the true count is kept by the caller.
inline constexpr uint32_t kOutputCountLimit = uint32_t{1} << 31;
inline constexpr uint32_t kOutputCountRebase = uint32_t{1} << 30;

}  // namespace IsalLimits
