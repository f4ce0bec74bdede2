// The hot functions in isolation, so that a change can be measured without the disk.
#include <benchmark/benchmark.h>

#include <string>

#include "convert/card_reader.h"
#include "convert/normalise.h"
#include "convert/tag_table.h"
#include "memory_file_system.h"
#include "text/line_file.h"

namespace cardcsv {
namespace {

// Its nine keys are those that card_keys adds, in the same order.
const char kCard[] =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Hopper;Grace;;;\r\nFN:Grace Hopper\r\n"
    "TEL;TYPE=CELL:+15551234567\r\nEMAIL;TYPE=INTERNET:grace@example.org\r\n"
    "ADR;TYPE=HOME:;;1 Main St;Springfield;;62701;\r\nNOTE:Met at the conference, likes coffee\r\n"
    "END:VCARD\r\n";

// Reads the text from start to end in each iteration, so the file is opened inside the timed loop.
// The content is whole cards, at least 1 MiB of them, built beforehand.
void BM_NextLine(benchmark::State& state) {
  MemoryFileSystem files;
  std::string content;
  while (content.size() < (1 << 20))
    content += kCard;
  files.files["in"] = content;
  for (auto _ : state) {
    LineFile file = open_input(files, "in");
    while (!at_end_of_input(file))
      benchmark::DoNotOptimize(next_line(file));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_NextLine);

// The nine keys of kCard, then extra made-up ones. Keep their order: BM_FormatRow places its
// values by position, from 2 for N to 7 for NOTE.
TagTable card_keys(size_t extra) {
  TagTable table;
  // Room for the 1009 keys of the larger run.
  table.max_tag_index = 1000000;
  for (const char* key : {"BEGIN", "VERSION", "N", "FN", "TEL;TYPE=CELL", "EMAIL;TYPE=INTERNET",
                          "ADR;TYPE=HOME", "NOTE", "END"}) {
    add_tag(table, key);
  }
  for (size_t i = 0; i < extra; ++i)
    add_tag(table, "X-FIELD-" + std::to_string(i));
  return table;
}

// Looks up keys from the table, two of them in lower case, so that a match in another case is
// measured too.
void BM_FindLineKey(benchmark::State& state) {
  const TagTable table = card_keys(static_cast<size_t>(state.range(0)));
  const std::string_view keys[] = {"N", "fn", "TEL;TYPE=CELL", "EMAIL;TYPE=INTERNET", "note"};
  for (auto _ : state) {
    for (const std::string_view key : keys)
      benchmark::DoNotOptimize(find_line_key(table, key));
  }
  // The 5 is the number of entries in keys and must change with it.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 5));
}
// Run with 9 keys and with 1009, to show how the cost grows with the table.
BENCHMARK(BM_FindLineKey)->Arg(0)->Arg(1000);

// The table, captions, layout and card are made before the loop, so the time is that of
// format_row.
void BM_FormatRow(benchmark::State& state) {
  const TagTable table = card_keys(0);
  const HeaderNames captions = build_captions(table);
  CardValues card = make_card_values(table.keys.size());
  place_value(card, 2, "Hopper;Grace;;;");
  place_value(card, 3, "Grace Hopper");
  place_value(card, 4, "1-555-123-4567");
  place_value(card, 5, "grace@example.org");
  place_value(card, 6, "1 Main St\\nSpringfield\\n62701");
  // Quotes and a comma, which a CSV field cannot hold unquoted.
  place_value(card, 7, "Said \"hi\", twice");
  std::string row;
  const ColumnLayout layout = layout_columns(captions);
  for (auto _ : state) {
    format_row(captions, layout, card, row);
    benchmark::DoNotOptimize(row.data());
  }
}
BENCHMARK(BM_FormatRow);

void BM_FormatPhone(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    // append_phone adds to out, which would otherwise grow with each iteration.
    out.clear();
    append_phone(out, "+15551234567");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FormatPhone);

}  // namespace
}  // namespace cardcsv

// Defines main, so it stands outside the namespaces.
BENCHMARK_MAIN();
