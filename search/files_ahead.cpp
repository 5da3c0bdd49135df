#include "search/files_ahead.h"

#include <string_view>
#include <system_error>
#include <utility>

#include "search/hit_line.h"
#include "search/phases.h"
#include "search/searcher.h"

namespace kovlat {
namespace {

// A window of this many names, and of this many bytes of hit lines made
// ahead and not yet put out: memory stays flat however long the list.
constexpr std::size_t most_files = 256;
constexpr std::size_t most_bytes = 32 << 20;

// The hit lines of one file, laid out as the report has them.
class HitLines {
 public:
  explicit HitLines(FilesAhead::Listed& listed) : listed_(listed) {}

  void hit(std::int32_t LINENO, const char* text, std::size_t n) const {
    char line[longest_hit_line];
    std::size_t length = lay_out_hit_line(LINENO, text, n, line);
    listed_.hits.append(line, length);
    listed_.ends.push_back(static_cast<std::uint32_t>(listed_.hits.size()));
  }

 private:
  FilesAhead::Listed& listed_;
};

std::size_t held_by(const FilesAhead::Listed& listed) {
  return listed.hits.size() + listed.ends.size() * sizeof(std::uint32_t);
}

}  // namespace

// A thread that cannot be started leaves the names to the others and to
// the scan's thread, which prepares the name at its turn itself.
FilesAhead::FilesAhead(const CRITERIA& criteria, unsigned workers, std::size_t small)
    : matcher_(criteria), small_(small), report_(lineio::unit_identity(report_unit)), buffers_(workers + 1) {
  lineio::start_threads([this, workers] {
    try {
      for (unsigned k = 0; k < workers; ++k) workers_.emplace_back([this, k] { work(buffers_[k]); });
    } catch (const std::system_error&) {
    }
  });
}

FilesAhead::~FilesAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : workers_) t.join();
  for (Listed& listed : listed_)
    if (listed.file) lineio::close_ahead(*listed.file);
}

// Through the list's unit, record by record, as the scan reads it; a
// failure ends the reading ahead and waits for its turn.
void FilesAhead::read_list() {
  std::size_t added = 0;
  while (!list_ended_ && listed_.size() < most_files) {
    Listed listed;
    lineio::IoStatus s = lineio::read_record(list_unit, name_width, listed.FILENAME);
    if (s != lineio::status::ok) {
      listed.is_end = list_ended_ = true;
      listed.end = lineio::hold_failure(s);
    } else {
      std::int32_t length = 0;
      ICLEN(length, listed.FILENAME.data(), name_width);
      if (length == 0) continue;
    }
    std::lock_guard lock(mutex_);
    listed_.push_back(std::move(listed));
    ++added;
  }
  if (added > 1) work_.notify_all();
  if (added == 1) work_.notify_one();
}

bool FilesAhead::can_claim() const {
  if (!opening_ || held_bytes_ > most_bytes || next_claim_ >= first_ + listed_.size()) return false;
  return !listed_[static_cast<std::size_t>(next_claim_ - first_)].is_end;
}

// Opened ahead, and a small file read whole and searched.  A file that
// could not be read as it was at its open is left to its unit.
void FilesAhead::prepare(Listed& listed, lineio::ReadBuffer& buffer) const {
  listed.file = lineio::open_ahead(std::string_view(listed.FILENAME.data(), name_width), report_);
  if (!listed.file || listed.file->size >= static_cast<std::int64_t>(small_)) return;
  lineio::RecordBatch batch;
  if (!lineio::read_whole_records(*listed.file, buffer, batch)) return;
  HitLines lines(listed);
  std::int32_t LINENO = 0;
  if (batch.records > 0) search_records(matcher_, batch.bytes, batch.records, LINENO, HitSink(lines));
  listed.searched = true;
}

void FilesAhead::work(lineio::ReadBuffer& buffer) {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || can_claim(); });
    if (stopping_) return;
    Listed& listed = at(next_claim_++);
    listed.state = Listed::State::preparing;
    ++preparing_;
    lock.unlock();
    prepare(listed, buffer);
    lock.lock();
    --preparing_;
    listed.state = Listed::State::prepared;
    held_bytes_ += held_by(listed);
    if (scan_waits_) prepared_.notify_all();
  }
}

// The name at its turn that no worker has claimed is prepared here, rather
// than waited for; once no more is opened ahead, it is left to its turn.
FilesAhead::Listed& FilesAhead::next() {
  read_list();
  std::unique_lock lock(mutex_);
  Listed& listed = listed_.front();
  if (listed.is_end) return listed;
  if (next_claim_ == first_) {
    ++next_claim_;
    if (opening_) {
      listed.state = Listed::State::preparing;
      lock.unlock();
      prepare(listed, buffers_.back());
      lock.lock();
    }
    listed.state = Listed::State::prepared;
    held_bytes_ += held_by(listed);
  }
  scan_waits_ = true;
  prepared_.wait(lock, [&listed] { return listed.state == Listed::State::prepared; });
  scan_waits_ = false;
  return listed;
}

lineio::FileAhead FilesAhead::take_file() {
  std::lock_guard lock(mutex_);
  return *std::exchange(listed_.front().file, std::nullopt);
}

// One worker at most is woken for the room made: waking them all for each
// file costs more than the file.
void FilesAhead::done() {
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    held_bytes_ -= held_by(listed_.front());
    listed_.pop_front();
    ++first_;
    more = can_claim();
  }
  if (more) work_.notify_one();
}

// The names whose files are closed here are searched at their turn.
bool FilesAhead::release_handles() {
  std::unique_lock lock(mutex_);
  opening_ = false;
  scan_waits_ = true;
  prepared_.wait(lock, [this] { return preparing_ == 0; });
  scan_waits_ = false;
  bool released = false;
  for (Listed& listed : listed_) {
    if (!listed.file) continue;
    lineio::close_ahead(*listed.file);
    listed.file.reset();
    held_bytes_ -= held_by(listed);
    listed.searched = false;
    listed.hits.clear();
    listed.ends.clear();
    released = true;
  }
  return released;
}

}  // namespace kovlat
