// The listed files ahead of the scan's turn.  The scan's thread reads the
// list ahead through its unit, as far as a window of names; the pool's
// workers (work_pool.h) open ahead the names that are regular disk files,
// and read and search the small ones whole, each into the hit lines of its
// file; a file of a few megabytes that is not due soon is read and
// searched by one worker too, a piece at a time, while the others do the
// files around it.  The
// scan's thread takes the names in list order and puts out what was made
// for each; whatever was not made ahead (a name that is not a regular
// file, an open or a read that failed, a large file) it does at the name's
// turn, as a run on one thread does, so that the outcome is that run's.
// At its turn, a file opened ahead is looked at once more by its name: one
// gone, replaced or changed since has what was made of it dropped, and is
// opened then, as it is now.  So is the end of the list met ahead: the
// list is read on at its turn, as it may have grown.
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lineio/lineio.h"
#include "lineio/record_batches.h"
#include "search/criteria.h"
#include "search/line_matcher.h"
#include "search/text.h"
#include "search/wake_word.h"
#include "search/work_pool.h"

namespace kovlat {

class FilesAhead final : public WorkPool::Job {
 public:
  /// One non-blank name of the list, or the end of the list.
  struct Listed {
    Text<name_width> FILENAME;
    bool is_end = false;
    lineio::HeldFailure end;                // at the end: end of file, or the list's read failure as met
    std::int64_t end_at = -1;               // an end of file met ahead, where the list then ended
    std::optional<lineio::FileAhead> file;  // opened ahead
    bool searched = false;                  // its whole file searched: `hits` are its hit lines
    std::uint32_t records = 0;              // searched: the records it held
    std::string hits;                       // the hit lines end to end, as LineSink::lines takes them
    std::vector<std::uint32_t> ends;        // where each of them ends in `hits`
    // Waiting to be claimed, claimed for its preparing, begun, prepared,
    // with the number of the name in the list: the scan's thread reads
    // what was made only once it is prepared.
    std::atomic<std::uint64_t> state{0};
  };

  /// Searches files of fewer than `small` bytes ahead with a matcher of its
  /// own for `criteria`, on up to `workers` of the started `pool`'s
  /// workers beside the scan's thread: as many as can have their buffers
  /// while `keep_free` bytes can still be had.
  FilesAhead(const CRITERIA& criteria, WorkPool& pool, unsigned workers, std::size_t small, std::size_t keep_free);
  /// Lets the workers go and closes the files opened ahead that no unit took.
  ~FilesAhead();
  FilesAhead(const FilesAhead&) = delete;
  FilesAhead& operator=(const FilesAhead&) = delete;

  /// The next name of the list at its turn, once what is made ahead for
  /// it is ready, and only while its file is still as it was opened ahead.
  /// It stays valid until done().
  Listed& next();
  /// The file opened ahead for the name at its turn, now the caller's.
  lineio::FileAhead take_file();
  /// The file opened ahead for the name after the one at its turn, while it
  /// was prepared and not searched ahead (a large file, say); nullptr
  /// otherwise.  It stays open at least until `before_close` is called
  /// for it, or that name's turn comes.
  const lineio::FileAhead* opened_after();
  /// Called before a file opened ahead is closed ahead of its turn (one
  /// changed since, or all of them for want of handles).
  void before_close(std::function<void()> call) { before_close_ = std::move(call); }
  /// The name at its turn is over.
  void done();
  /// Closes every file opened ahead and opens no more ahead, so that an
  /// open at its turn finds the handles a run on one thread would find;
  /// false when none was open.
  bool release_handles();
  /// The workers that search ahead and are still kept.
  unsigned workers() const { return std::min(workers_, kept_); }
  /// Keeps `n` workers at most: the others give their buffers back and
  /// leave, once the names they claimed are prepared.
  void keep_workers(unsigned n);
  /// No name is claimed while paused: the memory that names made ahead
  /// would hold is left to the search of a large file.  Names claimed
  /// before are still prepared.
  void pause();
  void resume();

  bool run_tasks(unsigned worker) override;

 private:
  struct Claim {
    std::uint64_t from = 0, to = 0;
  };

  void read_list();
  void read_end_again();
  void let_go(Listed& listed);
  void keep_if_unchanged(Listed& listed);
  bool claimable() const;
  Claim claim();
  void wake_idle();
  Listed& at(std::uint64_t k) { return slots_[static_cast<std::size_t>(k % slots_.size())]; }
  // What a file is read into: its bytes, and the marks of their records.
  struct ReadRoom {
    lineio::ReadBuffer bytes;
    lineio::MarkBuffer marks;
  };
  void prepare(Listed& listed, ReadRoom& room, bool may_stream, bool may_hold) const;
  void search_whole(Listed& listed, ReadRoom& room) const;
  void search_streamed(Listed& listed, ReadRoom& room) const;
  void publish(Listed& listed);
  void wait_prepared(const Listed& listed);
  void start_workers(std::size_t keep_free);

  LineMatcher matcher_;  // never tuned while workers search with it
  std::size_t small_;
  std::size_t streamed_below_;
  std::size_t streamed_hits_;  // the most of a streamed file's hit lines
  std::optional<lineio::FileId> report_;
  // A ring of listed names, numbered from the start of the list: first_ is
  // the one at its turn, read_ the first not read from the list.  Both are
  // the scan's thread's own.
  std::vector<Listed> slots_;
  std::uint64_t first_ = 0;
  std::uint64_t read_ = 0;
  std::atomic<std::uint64_t> turn_{0};  // first_, as the workers see it
  bool list_ended_ = false;
  // Under the mutex: the names that workers may claim end at names_, and
  // next_claim_ is the first not claimed.
  std::uint64_t names_ = 0;
  std::uint64_t next_claim_ = 0;
  unsigned kept_ = UINT_MAX;  // workers from this one on end
  bool paused_ = false;
  bool stopping_ = false;
  std::atomic<bool> opening_{true};
  std::atomic<std::size_t> held_bytes_{0};  // hit lines made ahead, not yet put out
  std::mutex mutex_;
  // The scan's thread sleeps on it for the name at its turn; a worker that
  // prepares a name rings it.
  WakeWord prepared_;
  std::function<void()> before_close_;
  WorkPool& pool_;
  std::vector<ReadRoom> buffers_;  // each worker's, then the scan's
  unsigned workers_ = 0;           // the pool's workers with a buffer: the first ones
};

}  // namespace kovlat
