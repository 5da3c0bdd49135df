// The file scan: every listed file announced, read and matched line by line.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "lineio/lineio.h"
#include "search/files_ahead.h"
#include "search/hit_line.h"
#include "search/line_matcher.h"
#include "search/parallel_search.h"
#include "search/phases.h"
#include "search/searcher.h"
#include "search/text.h"

namespace kovlat {
namespace {

using namespace lineio;

constexpr Item not_found_line[] = {lit(" *** FILE: "), text_field(name_width), lit(" not found ***")};
constexpr Item heading_line[] = {lit(" --- FILE: "), text_field(name_width)};

// A name that designates the report itself cannot be searched: reading the
// report while writing it would feed it its own hit lines without end.  A
// file that is missing or cannot be read is not found; an open that fails
// for want of a handle or with an I/O error ends the run, as the names
// after it would fail too and the search would be silently incomplete.
//
// Files opened ahead of their turn hold handles that a run on one thread
// would not hold: an open that finds none left closes them and tries again.
bool is_the_report();

bool open_listed(const Text<name_width>& FILENAME, FilesAhead* ahead = nullptr) {
  std::string_view name(FILENAME.data(), FILENAME.size());
  IoStatus s = open_unit(searched_unit, name, Missing::fail, Access::read);
  if (s == status::too_many_files && ahead != nullptr && ahead->release_handles())
    s = open_unit(searched_unit, name, Missing::fail, Access::read);
  if (s == status::too_many_files || s == status::read_failed) check(s);
  if (s != status::ok) return false;
  return !is_the_report();
}

bool is_the_report() {
  if (!same_file(searched_unit, report_unit)) return false;
  check(close_unit(searched_unit));
  return true;
}

// The sink of the scan: the heading or not-found line of each listed file,
// to the report first, then to the console; each hit line to the report
// only, less its trailing blanks.
class ReportSink final : public LineSink {
 public:
  void heading(const Text<name_width>& FILENAME) const { announce(heading_line, FILENAME); }
  void not_found(const Text<name_width>& FILENAME) const { announce(not_found_line, FILENAME); }

  // Laid out straight into the report's buffer where it has the room.
  void hit(std::int32_t line, const char* text, std::size_t n) override {
    lineio::RecordPlace place;
    check(begin_record_at(report_unit, longest_hit_line, place));
    char laid_out[longest_hit_line];
    char* at = place.room != nullptr ? place.room : laid_out;
    check(end_record_at(place, at, lay_out_hit_line(line, text, n, at)));
  }

  /// Hit lines laid out ahead, `ends` telling where each ends in `lines`.
  void lines(std::string_view lines, std::span<const std::uint32_t> ends) override {
    check(write_records(report_unit, lines, ends));
  }

 private:
  static void announce(Layout layout, const Text<name_width>& FILENAME) {
    const Value name[] = {std::string_view(FILENAME.data(), FILENAME.size())};
    check(write_statement(report_unit, layout, name));
    check(write_statement(console, layout, name));
  }
};

// A chunk of this many reads, or of one read where that is larger than
// the most: waking a worker for less costs more than it saves.  Tests with
// reads of a few bytes get chunks of a few bytes.
constexpr std::size_t reads_a_chunk = 8;
constexpr std::size_t most_chunk = 1 << 20;

std::size_t chunk_size() {
  std::size_t read = read_ahead_size();
  return std::max(read, std::min(reads_a_chunk * read, most_chunk));
}

// A block read at an offset by a worker: a whole number of the unit's
// reads, so that a read that fails is a read that the unit would make.
std::size_t reading_block() {
  std::size_t read = read_ahead_size();
  return chunk_size() / read * read;
}

// One plain loop: the I/O layer hands out whole records, the searcher
// numbers them and asks the matcher, the sink writes the hits.
void search_file(LineMatcher& matcher, HitSink& sink) {
  std::int32_t LINENO = 0;
  for (;;) {
    RecordBatch batch;
    IoStatus s = read_records(searched_unit, line_read_width, batch);
    if (s == status::end_of_file) return;
    check(s);
    matcher.learn(batch.bytes);
    search_records(matcher, batch, LINENO, sink);
  }
}

// The same loop with the matching on worker threads.  The reads come in
// the same order; the end of the file, a failed read and the tuning of the
// filter (which changes the matcher under the workers) wait until every
// hit of the records before them has been written.
//
// A disk file of a few blocks or more is read by the workers first, block
// by block at their offsets; the unit's own reading takes the rest, from
// the first record that they did not take.
void search_file(LineMatcher& matcher, ParallelSearch& search) {
  search.begin_file();
  std::size_t block = reading_block();
  std::optional<PositionedFile> file = positioned_file(searched_unit);
  if (file && file->size >= 2 * static_cast<std::int64_t>(block))
    resume_records(searched_unit, search.read_file(*file, block, matcher));
  for (;;) {
    RecordBatch batch;
    IoStatus s = read_records(searched_unit, line_read_width, batch);
    if (s != status::ok) search.finish();
    if (s == status::end_of_file) return;
    check(s);
    if (matcher.count(batch.bytes)) {
      search.finish();
      matcher.tune_to_counts();
    }
    search.add(batch, [](ReadBuffer& buffer) { exchange_read_buffer(searched_unit, buffer); });
  }
}

// More threads than this add chunks in flight, and memory, but no speed.
constexpr unsigned most_threads = 64;

// KOVLAT_THREADS, when it is a whole number from 1 up, sets the number of
// threads (more than the most count as the most); anything else in it is
// left unheeded, as if it were not set.
std::optional<unsigned> threads_asked() {
  std::optional<std::string> value = environment_value("KOVLAT_THREADS");
  if (!value) return std::nullopt;
  unsigned n = 0;
  const char* end = value->data() + value->size();
  auto [stop, error] = std::from_chars(value->data(), end, n);
  if (error == std::errc::result_out_of_range && stop == end) return most_threads;
  if (error != std::errc() || stop != end || n == 0) return std::nullopt;
  return std::min(n, most_threads);
}

// One thread for each processor the process may run on, unless asked.
unsigned scan_threads() {
  if (std::optional<unsigned> asked = threads_asked()) return *asked;
  return std::min(cpu_count(), most_threads);
}

using Parallel = std::optional<ParallelSearch>;

// What the scan's own reading and matching may need beside the parallel
// search's memory: the searched unit's read-ahead, the filter's tables.
std::size_t serial_room() { return 4 * read_ahead_size() + (1 << 20); }

// The parallel search with `threads` threads, or as many fewer as memory
// allows: a search whose chunks, buffers and threads cannot be had beside
// the serial scan's room is tried again with half as many threads.  The
// threads it got; 1 when there is no room even for two.
unsigned start_parallel(LineMatcher& matcher, LineSink& sink, unsigned threads, Parallel& parallel) {
  for (; threads > 1; threads /= 2) {
    std::unique_ptr<char[]> room(new (std::nothrow) char[serial_room()]);
    if (!room) return 1;
    try {
      parallel.emplace(matcher, threads - 1, chunk_size(), sink);
      return threads;
    } catch (const std::bad_alloc&) {
    }
  }
  return 1;
}

// The serial loop for one thread; else this thread and threads - 1
// workers, started at the first file searched and kept for the rest of
// the scan.
void search_file(LineMatcher& matcher, LineSink& sink, unsigned& threads, Parallel& parallel) {
  if (threads > 1 && !parallel) threads = start_parallel(matcher, sink, threads, parallel);
  if (parallel) return search_file(matcher, *parallel);
  search_file(matcher, sink);
}

// A file opened ahead is connected to the searched unit at its turn, and
// goes through the same test of being the report as one opened now; one
// searched ahead was never the report, and its unit is only closed.
bool take_listed(FilesAhead& ahead, const FilesAhead::Listed& listed) {
  if (!listed.file) return open_listed(listed.FILENAME, &ahead);
  std::string_view name(listed.FILENAME.data(), listed.FILENAME.size());
  if (listed.searched) {
    check(adopt_read_unit(searched_unit, name, ahead.take_file(), listed.records));
    return true;
  }
  check(adopt_unit(searched_unit, name, ahead.take_file()));
  return !is_the_report();
}

// Threads that open and search small files ahead, one fewer than the
// scan's; their buffers share a budget, so that the files searched ahead
// are smaller the more threads there are.
constexpr std::size_t ahead_buffers = 8 << 20;
constexpr std::size_t least_ahead = 64 << 10;

std::size_t searched_ahead_below(unsigned workers) {
  return std::min(2 * reading_block(), std::max(least_ahead, ahead_buffers / std::max(workers, 1u)));
}

// The list of a disk file is read ahead, and the files it names are opened
// and searched ahead; each name at its turn gives its lines in list order,
// and what was not made ahead is made then, as on one thread.  While a
// file is searched by the parallel search, no more names are claimed ahead.
// Once the system has refused a thread, the parallel search asks for none.
void scan_ahead(const CRITERIA& c, LineMatcher& matcher, ReportSink& report, unsigned threads) {
  Parallel parallel;
  FilesAhead ahead(c, threads - 1, searched_ahead_below(threads - 1), 2 * serial_room());
  if (ahead.start_refused()) threads = 1;
  for (;;) {
    check(close_unit(searched_unit));
    FilesAhead::Listed& listed = ahead.next();
    if (listed.is_end) {
      if (listed.end.status == status::end_of_file) return;
      check_held(listed.end);
    }
    if (!take_listed(ahead, listed)) {
      report.not_found(listed.FILENAME);
      ahead.done();
      continue;
    }
    report.heading(listed.FILENAME);
    if (listed.searched) {
      report.lines(listed.hits, listed.ends);
    } else {
      ahead.pause();
      search_file(matcher, report, threads, parallel);
      ahead.resume();
    }
    ahead.done();
  }
}

}  // namespace

void scan_files(const CRITERIA& c) {
  LineMatcher matcher(c);
  ReportSink report;
  unsigned threads = scan_threads();
  if (threads > 1 && reads_disk_file(list_unit)) return scan_ahead(c, matcher, report, threads);
  Parallel parallel;
  Text<name_width> FILENAME;
  for (;;) {
    check(close_unit(searched_unit));
    IoStatus s = read_record(list_unit, name_width, FILENAME);
    if (s == status::end_of_file) return;
    check(s);
    std::int32_t length = 0;
    ICLEN(length, FILENAME.data(), name_width);
    if (length == 0) continue;
    if (!open_listed(FILENAME)) {
      report.not_found(FILENAME);
      continue;
    }
    report.heading(FILENAME);
    search_file(matcher, report, threads, parallel);
  }
}

}  // namespace kovlat
