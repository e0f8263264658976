// The files of a dry run's view, by key (the absolute name a name walk
// gives): what the run made, changed, moved or removed, over the disk's own
// files, which the view takes in as the run first meets them; and what the
// run would leave that differs from the disk.
#ifndef DRYRUN_VIEW_FILES_H_
#define DRYRUN_VIEW_FILES_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/os.h"
#include "dryrun/name_walk.h"
#include "dryrun/pieces.h"

/// What a name holds in the view.
struct ViewNode {
  bool exists = true;
  FileInfo info;          ///< kind, id, mode, owner, links (the size of a regular file is its bytes')
  Pieces bytes;           ///< a regular file's bytes
  std::string sink;       ///< a pipe or device: what was written to it
  std::string disk;       ///< the disk file it was found as ("" for one the run made)
  bool own_mode = false;  ///< made, or its mode or owner changed, by the run: judged from info
  uint64_t low_water = 0; ///< the shortest length it had
};
using ViewNodePtr = std::shared_ptr<ViewNode>;

/// A name whose file differs from the disk's after the run: its name (as
/// the run first wrote it, or, where it reached the file through a link or
/// "..", the file's own name, relative to the current folder when below
/// it), and what it holds (exists false: no file).
struct ViewChange {
  std::string name;
  bool exists = false;
  uint64_t size = 0;
  std::string sha256;
};

class ViewFiles {
 public:
  /// Over disk (only ever asked and read), with cwd the current folder as
  /// a name walk takes it.
  ViewFiles(Os* disk, std::string cwd) : disk_(disk), cwd_(std::move(cwd)) {}
  ViewFiles(const ViewFiles&) = delete;
  ViewFiles& operator=(const ViewFiles&) = delete;

  /// The view's own node under key, one that is gone too; null where the
  /// disk's name stands.
  const ViewNode* Own(const std::string& key) const;
  /// What key holds as a name walk asks it: a link the run moved is still
  /// the disk's to tell.
  ViewEntry Entry(const std::string& key) const;
  /// The node key holds now (the view's own, or the disk's), or null when
  /// it holds nothing; *error gets -errno for a name the disk refuses.
  ViewNodePtr Look(const std::string& key, int* error);
  /// Puts node under key: a file the run made or moved there.
  void Put(const std::string& key, ViewNodePtr node) { names_[key] = std::move(node); }
  /// Takes key's file away: a name the run removed or moved.
  void Remove(const std::string& key);
  /// Notes the name the run first gave for key, for the report.
  void Remember(const std::string& key, const char* written);

  /// Every regular file that differs from the disk's, in the order the run
  /// first used them.
  std::vector<ViewChange> Changes();
  /// The bytes the run appended to key's file: all it holds past the
  /// shortest length it had (from its length on disk, or 0 for a new file);
  /// for a pipe or device, all that was written to it.
  std::string Appended(const std::string& key) const;

 private:
  Os* disk_;
  std::string cwd_;
  std::map<std::string, ViewNodePtr> names_;     ///< names the run has used, by key
  std::map<std::string, std::string> spelled_;   ///< key: the name as reported
  std::vector<std::string> order_;               ///< keys in the order first given
  std::map<std::string, std::weak_ptr<DiskFile>> disk_files_;  ///< by path, while pieces refer to them
};

#endif  // DRYRUN_VIEW_FILES_H_
