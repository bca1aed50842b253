// The header parser on arbitrary bytes, with no file: the input is a header
// and what follows it. The parser is asked as the walk asks it, with more
// bytes each time it needs them, under both readers' rules, and the scan's
// test runs on the same bytes. Whatever the bytes, it answers a header, a
// damaged one, or a need of more bytes than it was given and no more than
// the longest header; a header it gives lies inside the bytes it read, with
// a record whose name fits the record and whose size covers that name.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "lzh/archive/header_parse.h"
#include "lzh/header.h"
#include "platform/status.h"

namespace {

void Parse(std::span<const std::uint8_t> input, const lzh::HeaderRules& rules) {
  lzh::HeaderRecord record;
  lzh::HeaderDetails details;
  util::PathString whole_path;
  lzh::ParsedHeader parsed{&record, &details, &whole_path};
  std::size_t held = std::min<std::size_t>(input.size(), lzh::HeaderRecord::kFixedPart);
  for (;;) {
    const lzh::ParseOutcome outcome = lzh::ParseHeader(input.first(held), rules, parsed);
    if (outcome.status == lzh::ParseOutcome::kNeedMore) {
      fuzz::Require(outcome.needed > held, "the parser asked for bytes it already had");
      fuzz::Require(outcome.needed <= lzh::kLongestHeader, "the parser asked past the longest");
      if (outcome.needed > input.size()) return;  // the header is cut short
      held = outcome.needed;
      continue;
    }
    fuzz::Require(outcome.status == platform::kOk || outcome.status == platform::kBadHeader,
                  "the parser answered a status it never gives");
    if (outcome.status != platform::kOk) return;
    fuzz::Require(parsed.placed, "a header without a place");
    fuzz::Require(parsed.data_at <= held, "the data starts past the bytes read");
    fuzz::Require(parsed.next >= parsed.data_at, "the next header comes before the data");
    fuzz::Require(record.Name().size() <= lzh::HeaderRecord::kMaxName,
                  "a name overflows the record");
    fuzz::Require(rules.long_level0_names || record.NameLength() <= lzh::HeaderRecord::kMaxName,
                  "a name longer than the record without the rule that keeps it");
    fuzz::Require(record.HeaderSize() >= lzh::HeaderRecord::kFixedPart + record.NameLength(),
                  "a record too small for its name and CRC");
    fuzz::Require(!details.name_cut || whole_path.Length() >= record.Name().size(),
                  "a whole path shorter than the record's");
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  Parse(input, lzh::HeaderRules{false, false});
  Parse(input, lzh::HeaderRules{true, true});
  static_cast<void>(lzh::IsValidHeaderStart(input));
  return 0;
}
