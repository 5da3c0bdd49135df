#include "search/text_sampler.h"

#include <algorithm>

#include "search/filter/prefilter.h"

namespace kovlat {
namespace {

constexpr std::size_t size = TextSampler::sample_size, every = TextSampler::sample_every;

// The filter is tuned once `first` bytes were counted, then at each
// quadrupling of them up to `last`, and no more.
constexpr std::size_t first = 65536, last = std::size_t{4} << 20;

// The one schedule of the samples: take(piece) for each piece of `bytes`
// (which lie `offset` bytes into a run of the text) that falls in a
// sample, in order, while it answers true.
template <class Take>
void for_each_sample(std::span<const char> bytes, std::size_t offset, Take&& take) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t into = (offset + at) % every;
    if (into >= size) {
      at += every - into;
      continue;
    }
    std::size_t n = std::min(size - into, bytes.size() - at);
    if (!take(bytes.subspan(at, n))) return;
    at += n;
  }
}

}  // namespace

TextCounts& TextSampler::Fork::counts() {
  if (!made_) made_ = std::make_unique<TextCounts>(tables_);
  counts_ = true;
  return *made_;
}

std::size_t TextSampler::Fork::count_at(std::span<const char> bytes, std::size_t offset) {
  if (!counting_) return 0;
  std::size_t counted = 0;
  for_each_sample(bytes, offset, [&](std::span<const char> sample) {
    counts().add(sample, fold_);
    counted += sample.size();
    return true;
  });
  return counted;
}

TextSampler::TextSampler(const LineMatcher& matcher)
    : tables_(matcher.prefilter().tables()), fold_(matcher.folds()) {}

// The counts are made at the first count, of the tables that the filter
// in use then is built from.
TextCounts& TextSampler::counts() {
  if (!counts_) {
    counts_ = std::make_unique<TextCounts>(tables_);
    next_tuning_ = first;
  }
  return *counts_;
}

bool TextSampler::count(std::span<const char> bytes) {
  if (!learning_ || counted_ >= last) return false;
  TextCounts& c = counts();
  for_each_sample(bytes, 0, [&](std::span<const char> sample) {
    c.add(sample, fold_);
    counted_ += sample.size();
    return counted_ < last;
  });
  return counted_ >= next_tuning_;
}

bool TextSampler::note_counted(std::size_t bytes) {
  if (!learning_ || counted_ >= last) return false;
  counts();
  counted_ += bytes;
  return counted_ >= next_tuning_;
}

void TextSampler::merge(Fork& fork) {
  if (fork.counts_ && counts_) counts_->add(*fork.made_);
  if (fork.counts_) fork.made_->clear();
  fork.counts_ = false;
}

// A tuning after the learning has ended would tune to nothing counted: it
// keeps the filter learnt.
void TextSampler::tune(LineMatcher& matcher) {
  if (!learning_) return;
  LineMatcher next = matcher.tuned_to(counts_.get());
  bool changed = !(next.prefilter() == matcher.prefilter());
  matcher = std::move(next);
  tuned_ = true;
  next_tuning_ *= 4;
  if (changed && counted_ < last) return;
  learning_ = false;
  counts_.reset();
}

}  // namespace kovlat
