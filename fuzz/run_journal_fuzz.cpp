// The run journal reader over any bytes: it never reads past its input, and what it reads as good
// reads back the same once written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "acquire/run_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const JournalContent content = readJournal(bytes);
  if (content.goodBytes > bytes.size()) std::abort();
  if (content.damage.empty() && content.goodBytes != bytes.size() && !bytes.empty()) std::abort();
  if (!content.start) return 0;
  std::string again = journalHeader() + journalRecord(*content.start);
  for (const JournalItem& item : content.items) again += journalRecord(item);
  const JournalContent reread = readJournal(again);
  if (reread.items != content.items || reread.start != content.start || !reread.damage.empty()) std::abort();
  return 0;
}
