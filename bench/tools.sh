# What run.sh and threads.sh both need before they time anything, sourced
# by them after they set `root`: ripgrep, installed when missing; the
# benchmark's tools, built with the bench preset in KOVLAT_BENCH_BUILD
# (default build/bench); and the KOVLAT binary to time, that build's
# unless KOVLAT_BENCH_BINARY names another.  Sets build, tools and bin.

if ! command -v rg >/dev/null; then
  apt-get update -qq && apt-get install -y -qq ripgrep >/dev/null
fi
build=${KOVLAT_BENCH_BUILD:-build/bench}
case $build in /*) ;; *) build=$root/$build ;; esac
if [ -z "${KOVLAT_BENCH_BUILD:-}" ]; then
  cmake --workflow --preset bench >/dev/null
else
  cmake --preset bench -B "$build" >/dev/null && cmake --build "$build" >/dev/null
fi
tools=$build/bench
bin=${KOVLAT_BENCH_BINARY:-$build/kovlat}
