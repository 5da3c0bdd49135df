// The file scan: every listed file announced, read and matched line by line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lineio/lineio.h"
#include "lineio/record_batches.h"
#include "lineio/system.h"
#include "search/files_ahead.h"
#include "search/line_matcher.h"
#include "search/parallel_search.h"
#include "search/phases.h"
#include "search/read_sizes.h"
#include "search/report_sink.h"
#include "search/scan_threads.h"
#include "search/searcher.h"
#include "search/text_sampler.h"
#include "search/text.h"

namespace kovlat {
namespace {

using namespace lineio;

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

// One plain loop: the I/O layer hands out whole records, the searcher
// numbers them and asks the matcher, the sink writes the hits; the sampler
// counts them, and tunes the matcher between two batches.
//
// Where the processor lets the search count the records in its own pass
// over the bytes, the I/O layer leaves them uncounted: a batch in which
// the CRs do not tell the records (a CR right after another, a Ctrl-Z) is
// then taken again counted, and searched on from where the count stopped.
void search_serially(LineMatcher& matcher, TextSampler& sampler, HitSink& sink) {
  std::int32_t LINENO = 0;
  for (;;) {
    RecordBatch batch;
    RecordCount count = counts_while_searching(matcher) ? RecordCount::by_caller : RecordCount::now;
    IoStatus s = read_records(searched_unit, line_read_width, batch, count);
    if (s == status::end_of_file) return;
    check(s);
    if (sampler.count(batch.bytes)) sampler.tune(matcher);
    if (batch.counted) {
      search_records(matcher, batch, LINENO, sink);
      continue;
    }
    CountedSearch done = search_and_count(matcher, batch, LINENO, sink);
    if (done.whole) {
      records_counted(searched_unit, done.records);
      continue;
    }
    s = take_counted(searched_unit, line_read_width, batch);
    if (s == status::end_of_file) return;
    check(s);
    search_records(matcher, batch, LINENO, sink, done.from);
  }
}

// The same loop with the matching on worker threads.  The reads come in
// the same order; the end of the file, a failed read and the tuning of the
// filter (which changes the matcher under the workers) wait until every
// hit of the records before them has been written.
//
// A disk file of a few blocks or more is read by the workers first, block
// by block at their offsets; the unit's own reading takes the rest, from
// the first record that they did not take.  A source whose reads may wait
// (a pipe, a device) has every hit of what it gave written before each
// read, as the serial loop has: a run that waits on it, and ends there,
// has the same report.
//
// While the workers read the next file ahead (`after`, when given), the
// records after this file's last part are searched here.
void search_in_parallel(LineMatcher& matcher, TextSampler& sampler, ParallelSearch& search,
                        const PositionedFile* after) {
  std::size_t block = reading_block();
  std::optional<PositionedFile> file = positioned_file(searched_unit);
  const bool by_blocks = file && file->size >= 2 * static_cast<std::int64_t>(block);
  if (!by_blocks) search.drop_ahead();
  search.begin_file();
  if (by_blocks) resume_records(searched_unit, search.read_file(*file, block, matcher, sampler, after));
  const bool may_wait = !reads_disk_file(searched_unit);
  for (;;) {
    if (may_wait) search.finish();
    RecordBatch batch;
    IoStatus s = read_records(searched_unit, line_read_width, batch);
    if (s != status::ok) search.finish();
    if (s == status::end_of_file) return;
    check(s);
    if (search.reads_ahead()) {
      search.add_here(batch);
      continue;
    }
    if (sampler.count(batch.bytes)) {
      search.finish();
      sampler.tune(matcher);
    }
    search.add(batch, [](ReadBuffer& buffer) { exchange_read_buffer(searched_unit, buffer); });
  }
}

// The serial loop for one thread; else this thread and threads - 1 of
// the pool's workers, the search started at the first file searched and
// kept for the rest of the scan, or started again with fewer from the
// first file after the room held for the scan's own work was spent.
void search_file(LineMatcher& matcher, TextSampler& sampler, LineSink& sink, WorkPool& pool, unsigned& threads,
                 Parallel& parallel, const PositionedFile* after = nullptr) {
  shed_threads(threads, parallel);
  if (threads > 1 && !parallel) threads = start_parallel(matcher, sink, pool, threads, parallel);
  if (parallel) return search_in_parallel(matcher, sampler, *parallel, after);
  search_serially(matcher, sampler, sink);
}

// The next name's file, when it was opened ahead and left to its turn (a
// large file): read ahead by the parallel search while this one ends.
std::optional<PositionedFile> opened_after(FilesAhead& ahead) {
  const FileAhead* file = ahead.opened_after();
  if (file == nullptr) return std::nullopt;
  return positioned_ahead(*file);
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

// The list of a disk file is read ahead, and the files it names are opened
// and searched ahead; each name at its turn gives its lines in list order,
// and what was not made ahead is made then, as on one thread.  While a
// file is searched by the parallel search, no more names are claimed
// ahead: what they would hold is left to that search, which a limit of
// memory that lets one thread complete lets it have.
// After the room held for the scan's own work was spent, half as many
// workers search ahead, and none once the room cannot be held again.
void scan_ahead(FilesAhead& ahead, LineMatcher& matcher, TextSampler& sampler, ReportSink& report, WorkPool& pool,
                unsigned threads) {
  Parallel parallel;
  ahead.before_close([&parallel] {
    if (parallel) parallel->drop_ahead();
  });
  struct Unhook {
    FilesAhead& ahead;
    ~Unhook() { ahead.before_close(nullptr); }
  } unhook{ahead};
  for (;;) {
    check(close_unit(searched_unit));
    if (shed_threads(threads, parallel)) ahead.keep_workers(std::min(ahead.workers() / 2, threads - 1));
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
      std::optional<PositionedFile> after = opened_after(ahead);
      ahead.pause();
      search_file(matcher, sampler, report, pool, threads, parallel, after ? &*after : nullptr);
      ahead.resume();
    }
    ahead.done();
  }
}

}  // namespace

void scan_files(const CRITERIA& c) {
  LineMatcher matcher(c);
  TextSampler sampler(matcher);
  ReportSink report;
  unsigned threads = scan_threads();
  WorkPool pool(threads - 1);
  if (threads > 1 && reads_disk_file(list_unit)) {
    Ahead ahead;
    if (start_ahead(c, pool, threads, ahead)) return scan_ahead(*ahead, matcher, sampler, report, pool, threads);
    threads = 1;
  }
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
    search_file(matcher, sampler, report, pool, threads, parallel);
  }
}

}  // namespace kovlat
