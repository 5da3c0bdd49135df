// The listed files ahead of the scan's turn.  The scan's thread reads the
// list ahead through its unit, as far as a window of names; worker threads
// open ahead the names that are regular disk files, and read and search
// the small ones whole, each into the hit lines of its file.  The scan's
// thread takes the names in list order and puts out what was made for
// each; whatever was not made ahead (a name that is not a regular file, an
// open or a read that failed, a large file) it does at the name's turn,
// as a run on one thread does, so that the outcome is that run's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lineio/lineio.h"
#include "search/criteria.h"
#include "search/line_matcher.h"
#include "search/text.h"

namespace kovlat {

class FilesAhead {
 public:
  /// One non-blank name of the list, or the end of the list.
  struct Listed {
    Text<name_width> FILENAME;
    bool is_end = false;
    lineio::HeldFailure end;  // at the end: end of file, or the list's read failure as met
    std::optional<lineio::FileAhead> file;  // opened ahead
    bool searched = false;    // its whole file searched: `hits` are its hit lines
    std::string hits;         // the hit lines end to end
    std::vector<std::uint32_t> ends;  // where each of them ends in `hits`
    enum class State { waiting, preparing, prepared } state = State::waiting;
  };

  /// Searches files of fewer than `small` bytes ahead with a matcher of its
  /// own for `criteria`, on `workers` threads beside the scan's.
  FilesAhead(const CRITERIA& criteria, unsigned workers, std::size_t small);
  /// Stops the workers and closes the files opened ahead that no unit took.
  ~FilesAhead();
  FilesAhead(const FilesAhead&) = delete;
  FilesAhead& operator=(const FilesAhead&) = delete;

  /// The next name of the list at its turn, once what is made ahead for
  /// it is ready.  It stays valid until done().
  Listed& next();
  /// The file opened ahead for the name at its turn, now its unit's.
  lineio::FileAhead take_file();
  /// The name at its turn is over.
  void done();
  /// Closes every file opened ahead and opens no more ahead, so that an
  /// open at its turn finds the handles a run on one thread would find;
  /// false when none was open.
  bool release_handles();

 private:
  void read_list();
  bool can_claim() const;
  Listed& at(std::uint64_t k) { return listed_[static_cast<std::size_t>(k - first_)]; }
  void prepare(Listed& listed, lineio::ReadBuffer& buffer) const;
  void work(lineio::ReadBuffer& buffer);

  LineMatcher matcher_;  // never tuned while workers search with it
  std::size_t small_;
  std::optional<lineio::FileId> report_;
  // Listed names numbered from first_, the one at its turn; next_claim_ is
  // the first not yet claimed for its preparing.  All under the mutex.
  std::deque<Listed> listed_;
  std::uint64_t first_ = 0;
  std::uint64_t next_claim_ = 0;
  std::size_t held_bytes_ = 0;  // hit lines made ahead, not yet put out
  unsigned preparing_ = 0;
  bool list_ended_ = false;     // the scan's thread's own
  bool opening_ = true;
  bool stopping_ = false;
  bool scan_waits_ = false;
  std::mutex mutex_;
  std::condition_variable work_;      // a name to prepare, or stopping_
  std::condition_variable prepared_;  // a name has been prepared
  std::vector<lineio::ReadBuffer> buffers_;  // each worker's, then the scan's
  std::vector<std::thread> workers_;
};

}  // namespace kovlat
