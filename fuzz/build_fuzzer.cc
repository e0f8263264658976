// Arbitrary bytes as a listing for prompts build's reader: fed in pieces of
// any size it reads what it reads all at once; a listing it builds has
// zero bytes after every text, and prompts list --all of the file it
// builds is built again to the same bytes. The first byte chooses the
// pieces' size, the second whether --per-set gives the layout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/sandbox.h"
#include "prompts/build_reader.h"
#include "prompts/built_record.h"
#include "prompts/list.h"
#include "prompts/output.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Built {
  bool ok = false;
  std::vector<std::pair<uint32_t, std::string>> faults;
  std::string file;
};

Built Build(std::string_view listing, size_t piece, int per_set) {
  Built r;
  ListingBuild b([&](uint32_t line, std::string_view why) { r.faults.emplace_back(line, std::string(why)); });
  if (per_set >= 0) GiveLayout(b, static_cast<uint32_t>(per_set));
  for (size_t at = 0; at < listing.size(); at += piece) FeedListing(b, listing.substr(at, piece));
  r.ok = EndListing(b);
  Check(r.ok == r.faults.empty());
  if (!r.ok) return r;
  PromptRecord rec;
  for (uint32_t i = 0; i < b.records; ++i) {
    BuiltRecord(b, i, &rec);
    r.file.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string_view listing(reinterpret_cast<const char*>(data + 2), size - 2);
  size_t piece = 1 + data[0] % 64;
  int per_set = data[1] % 2 == 0 ? -1 : data[1] / 2 % 8;
  Built whole = Build(listing, listing.size() + 1, per_set);
  Built cut = Build(listing, piece, per_set);
  Check(whole.ok == cut.ok && whole.faults == cut.faults && whole.file == cut.file);
  if (!whole.ok) return 0;
  Check(whole.file.size() % sizeof(PromptRecord) == 0);
  for (size_t at = 0; at < whole.file.size(); at += sizeof(PromptRecord)) {
    size_t len = static_cast<unsigned char>(whole.file[at]);
    size_t end = at + sizeof(PromptRecord);
    Check(whole.file.find_first_not_of('\0', at + 1 + (len < 160 ? len : 160)) >= end);
  }

  // The file built, listed as list --all lists it, builds the same file.
  EnterSandbox();
  EmptySandbox();
  PutFile("G.DAT", whole.file.data(), whole.file.size());
  auto out = std::make_unique<Output>(SandboxFaults(""));
  out->to_name = "L.TXT";
  ListOptions o;
  o.file = "G.DAT";
  o.all = true;
  Check(ListRun(*out, o) == 0);
  Built again = Build(GetFile("L.TXT"), piece, -1);
  Check(again.ok && again.file == whole.file);
  return 0;
}
