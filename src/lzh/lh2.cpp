#include "lzh/codecs.h"
#include "platform/status.h"
namespace lzh {
std::uint16_t DecodeLh2(const CodecIo&, std::uint64_t) { return platform::kUnknownMethod; }
}  // namespace lzh
