// Times a command as a whole process: WARMUPS untimed runs, then RUNS timed
// runs in DIR with standard input from IN and standard output into OUT.
// Prints "MEDIAN_SECONDS PEAK_RSS_KIB" (the peak over the timed runs); exits
// 1 when a run does not end with status 0.
//
//   kovlat_timeit RUNS WARMUPS DIR IN OUT -- COMMAND [ARG...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Sample {
  double seconds = 0;
  long peak_kib = 0;
  bool ok = false;
};

[[noreturn]] void exec_child(const char* dir, const char* in, const char* out, char** argv) {
  int fd_in = open(in, O_RDONLY);
  int fd_out = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (chdir(dir) != 0 || fd_in < 0 || fd_out < 0 || dup2(fd_in, 0) < 0 || dup2(fd_out, 1) < 0) _exit(127);
  execvp(argv[0], argv);
  _exit(127);
}

Sample run_once(const char* dir, const char* in, const char* out, char** argv) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) exec_child(dir, in, out, argv);
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {};
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {took.count(), usage.ru_maxrss, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8 || std::string(argv[6]) != "--") {
    std::fprintf(stderr, "usage: %s RUNS WARMUPS DIR IN OUT -- COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  int runs = std::max(1, std::atoi(argv[1]));
  int warmups = std::max(0, std::atoi(argv[2]));
  argv += 1;
  char** command = argv + 6;
  for (int i = 0; i < warmups; ++i)
    if (!run_once(argv[2], argv[3], argv[4], command).ok) return 1;
  std::vector<double> times;
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    Sample s = run_once(argv[2], argv[3], argv[4], command);
    if (!s.ok) return 1;
    times.push_back(s.seconds);
    peak = std::max(peak, s.peak_kib);
  }
  std::sort(times.begin(), times.end());
  std::size_t mid = times.size() / 2;
  double median = times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
  std::printf("%.4f %ld\n", median, peak);
  return 0;
}
