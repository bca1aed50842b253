// Placeholder until the method 1 decoder lands: every such member is an
// unknown method.
#include "lzh/method1.h"

#include "lzh/status.h"

namespace lzh {

void ResetModel() {}

std::uint16_t DecodeMethod1(LzhArchive&, std::int32_t) { return kUnknownMethod; }

}  // namespace lzh
