/*
 * Look copies what the disk tells of a regular file, pipe or device into names_ the first time its
 * key is asked for, and that node answers for the key from then on. Remove stores a node with
 * exists false instead of erasing the key, since without an entry Look would ask the disk again
 * and bring the file back. Changes reports only keys that were also given to Remember.
 */
#include "dryrun/view_files.h"

#include <algorithm>

#include "dryrun/digest.h"

const ViewNode* ViewFiles::Own(const std::string& key) const {
  auto it = names_.find(key);
  return it == names_.end() ? nullptr : it->second.get();
}

ViewEntry ViewFiles::Entry(const std::string& key) const {
  const ViewNode* own = Own(key);
  if (!own || own->info.kind == FileKind::kSymlink) return ViewEntry::kNone;
  return own->exists ? ViewEntry::kFile : ViewEntry::kGone;
}

ViewNodePtr ViewFiles::Look(const std::string& key, int* error) {
  *error = 0;
  auto it = names_.find(key);
  if (it != names_.end()) return it->second->exists ? it->second : nullptr;
  FileInfo info;
  int r = disk_->LinkStat(key.c_str(), &info);
  if (r < 0) {
    *error = r;
    return nullptr;
  }
  if (info.kind == FileKind::kMissing) return nullptr;
  auto node = std::make_shared<ViewNode>();
  node->disk = key;
  node->info = info;
  if (info.kind == FileKind::kRegular) {
    std::shared_ptr<DiskFile> file = disk_files_[key].lock();
    if (!file) {
      file = std::make_shared<DiskFile>(disk_, key, info.id);
      disk_files_[key] = file;
    }
    node->bytes = Pieces(file, info.size);
    node->low_water = info.size;
  }
  // Files, pipes and devices are the view's from now on; folders and
  // links stay the disk's.
  if (info.kind == FileKind::kRegular || info.kind == FileKind::kOther) names_[key] = node;
  return node;
}

void ViewFiles::Remove(const std::string& key) {
  auto gone = std::make_shared<ViewNode>();
  gone->exists = false;
  names_[key] = gone;
}

void ViewFiles::Remember(const std::string& key, const char* written) {
  // The first spelling wins, and the early return also keeps order_ free of duplicates, so Changes
  // reports a key once.
  if (spelled_.count(key)) return;
  spelled_.emplace(key, ReportedName(cwd_, key, written));
  order_.push_back(key);
}

std::vector<ViewChange> ViewFiles::Changes() {
  std::vector<ViewChange> changes;
  for (const std::string& key : order_) {
    auto it = names_.find(key);
    if (it == names_.end()) continue;
    const ViewNode& n = *it->second;
    ViewChange c;
    c.name = spelled_[key];
    if (!n.exists) {
      FileInfo disk;
      // A file the run both made and removed leaves nothing to report; only one that still stands
      // on disk is listed, with c.exists left false.
      if (disk_->LinkStat(key.c_str(), &disk) == 0 && disk.kind == FileKind::kRegular) changes.push_back(c);
      continue;
    }
    // Pipes and devices keep nothing; the disk's own files may be as they were.
    if (n.info.kind != FileKind::kRegular || n.bytes.SameAsDisk(disk_, key)) continue;
    Sha256 hash;
    if (n.bytes.ForEachChunk([&hash](std::string_view chunk) { hash.Add(chunk); }) != 0) continue;
    c.exists = true;
    c.size = n.bytes.size();
    c.sha256 = hash.HexDigest();
    changes.push_back(c);
  }
  return changes;
}

std::string ViewFiles::Appended(const std::string& key) const {
  const ViewNode* own = Own(key);
  if (!own || !own->exists) return std::string();
  const ViewNode& n = *own;
  if (n.info.kind != FileKind::kRegular) return n.sink;
  // The min keeps the subtraction from wrapping when the file is shorter than low_water. With
  // low_water 100 and 130 bytes held, out gets 30 bytes, read from byte 100 on.
  std::string out(static_cast<size_t>(n.bytes.size() - std::min(n.low_water, n.bytes.size())), '\0');
  ssize_t got = n.bytes.Read(n.low_water, &out[0], out.size());
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}
