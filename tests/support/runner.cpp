#include "support/runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#ifndef KOVLAT_BINARY
#define KOVLAT_BINARY "kovlat"
#endif

namespace testing_support {
namespace {

constexpr auto step_timeout = std::chrono::seconds(20);

[[noreturn]] void child_fail(const char* what) {
  std::fprintf(stderr, "runner: %s: %s\n", what, std::strerror(errno));
  _exit(127);
}

// In the child: the tool that a test runs the program under (strace,
// valgrind, a shell) is not on PATH.
[[noreturn]] void missing_tool(const std::string& tool) {
  std::fprintf(stderr,
               "runner: %s is not installed (not found on PATH), and this test runs the program under it: "
               "install %s, or run .ci/deps, which installs every tool the tests need\n",
               tool.c_str(), tool.c_str());
  _exit(127);
}

// A run that could not start says why in the test's own output too, so
// that the cause shows whatever the test checks of the run.
void tell_if_not_started(const RunResult& r) {
  if (r.exit_status == 127 && r.err.starts_with("runner: ")) std::fputs(r.err.c_str(), stderr);
}

// In the child: a soft limit, the hard one left as it is.
void set_soft_limit(int resource, rlim_t value) {
  rlimit lim{};
  if (getrlimit(resource, &lim) != 0) child_fail("getrlimit");
  lim.rlim_cur = std::min(value, lim.rlim_max);
  if (setrlimit(resource, &lim) != 0) child_fail("setrlimit");
}

// In the child: standard handle `target` becomes the file `path`, opened
// with `flags`.
void open_as(int target, const std::string& path, int flags) {
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0 || dup2(fd, target) < 0) child_fail("redirect");
  if (fd != target) close(fd);
}

// In the child: standard handle `target` goes to the file `path`, opened
// as the shell's > or >> opens it.
void redirect(int target, const std::string& path, bool append) {
  open_as(target, path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
}

// In the child: standard output becomes a pipe whose reading end is
// already closed, so the first write to it fails (or raises SIGPIPE).
void unread_pipe_as_output() {
  int ends[2];
  if (pipe(ends) != 0 || dup2(ends[1], 1) < 0) child_fail("pipe");
  close(ends[0]);
  close(ends[1]);
}

// In the child: working directory, limits, user, environment, then exec.
[[noreturn]] void exec_child(const RunOptions& o) {
  if (chdir(o.directory.c_str()) != 0) child_fail("chdir");
  if (o.stdin_path) open_as(0, *o.stdin_path, O_RDONLY);  // as the shell's < gives it
  if (o.stdout_path) redirect(1, *o.stdout_path, o.stdout_append);
  if (o.stdout_unread) unread_pipe_as_output();
  if (o.stderr_path) redirect(2, *o.stderr_path, o.stderr_append);
  if (o.open_file_limit) {
    rlimit lim{*o.open_file_limit, *o.open_file_limit};
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) child_fail("setrlimit");
  }
  if (o.file_size_limit) {
    rlimit lim{*o.file_size_limit, *o.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) child_fail("setrlimit");
  }
  if (o.address_space_limit) {
    rlimit lim{*o.address_space_limit, *o.address_space_limit};
    if (setrlimit(RLIMIT_AS, &lim) != 0) child_fail("setrlimit");
  }
  // Past the soft limit of processor time the system sends SIGXCPU each
  // second, and SIGKILL at the hard limit.
  if (o.cpu_time_limit) set_soft_limit(RLIMIT_CPU, *o.cpu_time_limit);
  // A signal whose usual action dumps core leaves no core file among the
  // run's files.
  set_soft_limit(RLIMIT_CORE, 0);
  // The program starts with the usual actions of the signals, none held
  // back, whatever the test process was given or set for itself, apart
  // from those it is to start with ignored.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  for (int sig : o.ignored_signals) signal(sig, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (o.user_id) {
    if (setgid(*o.user_id) != 0 || setuid(*o.user_id) != 0) child_fail("setuid");
  }
  for (const auto& [name, value] : o.env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<std::string> args = o.wrapper;
  args.push_back(o.binary.empty() ? kovlat_binary() : o.binary);
  args.insert(args.end(), o.arguments.begin(), o.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  if (errno == ENOENT && !o.wrapper.empty()) missing_tool(o.wrapper.front());
  std::fprintf(stderr, "runner: cannot start %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Moves what is readable on `fd` into `sink`; false once it is closed.
bool drain(int fd, std::string& sink) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      sink.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;  // end of file, or EIO from a pty whose slave is closed
  }
}

struct Pipes {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
};

void finish(pid_t pid, RunResult& r) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

// Feeds the input and collects both outputs until the child closes them.
// Sends the run's signal once its text has shown on standard output.
void signal_when_shown(const RunOptions& o, pid_t pid, const RunResult& r, bool& sent) {
  if (sent || o.signal == 0 || r.out.find(o.signal_after) == std::string::npos) return;
  kill(pid, o.signal);
  sent = true;
}

void pump_pipes(const RunOptions& o, pid_t pid, int in, int out, int err, RunResult& r) {
  const std::string input = o.input_is_null ? std::string() : o.input;
  const bool byte_by_byte = o.input_byte_by_byte;
  bool signalled = false;
  std::size_t sent = 0;
  bool out_open = true, err_open = true;
  auto deadline = std::chrono::steady_clock::now() + step_timeout * 6;
  if (input.empty()) {
    close(in);
    in = -1;
  }
  while (out_open || err_open) {
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
    int n = poll(fds, in >= 0 ? 3 : 2, 200);
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      return;
    }
    if (n <= 0) continue;
    if (out_open && fds[0].revents) out_open = drain(out, r.out);
    signal_when_shown(o, pid, r, signalled);
    if (err_open && fds[1].revents) err_open = drain(err, r.err);
    if (in >= 0 && fds[2].revents) {
      ssize_t w = write(in, input.data() + sent, byte_by_byte ? 1 : input.size() - sent);
      if (w > 0) sent += static_cast<std::size_t>(w);
      // A pause after each byte, so that each is read on its own.
      if (byte_by_byte) usleep(2000);
      if (w < 0 || sent == input.size()) {
        close(in);
        in = -1;
      }
    }
  }
  if (in >= 0) close(in);
}

RunResult run_piped(const RunOptions& o) {
  // A program that ends before it has read all its answers closes the pipe:
  // the test's next write then fails with EPIPE instead of killing the test.
  signal(SIGPIPE, SIG_IGN);
  Pipes p;
  if (pipe(p.in) || pipe(p.out) || pipe(p.err)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    if (o.input_is_null) {
      int fd = open("/dev/null", O_RDONLY);
      dup2(fd, 0);
    } else {
      dup2(p.in[0], 0);
    }
    dup2(p.out[1], 1);
    dup2(p.err[1], 2);
    for (int fd : {p.in[0], p.in[1], p.out[0], p.out[1], p.err[0], p.err[1]}) close(fd);
    exec_child(o);
  }
  close(p.in[0]);
  close(p.out[1]);
  close(p.err[1]);
  set_nonblocking(p.out[0]);
  set_nonblocking(p.err[0]);
  set_nonblocking(p.in[1]);
  RunResult r;
  std::thread watcher;
  if (o.while_running) watcher = std::thread([&o, pid] { o.while_running(static_cast<int>(pid)); });
  pump_pipes(o, pid, p.in[1], p.out[0], p.err[0], r);
  if (r.timed_out) kill(pid, SIGKILL);
  if (watcher.joinable()) watcher.join();
  close(p.out[0]);
  close(p.err[0]);
  finish(pid, r);
  return r;
}

// Reads the pty until `prompt` shows after `from`, or the child is gone.
bool wait_for(int master, const std::string& prompt, std::size_t& from, RunResult& r) {
  auto deadline = std::chrono::steady_clock::now() + step_timeout;
  for (;;) {
    std::size_t at = r.terminal.find(prompt, from);
    if (at != std::string::npos) {
      from = at + prompt.size();
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      return false;
    }
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 100) > 0 && !drain(master, r.terminal)) return false;
  }
}

// A terminal that passes the program's bytes through unchanged and, unless
// it is to show what is typed, does not echo, so that the bytes can be
// compared exactly.
void make_exact(int fd, bool echo) {
  termios t{};
  tcgetattr(fd, &t);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (!echo) t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  tcsetattr(fd, TCSANOW, &t);
}

RunResult run_terminal(const RunOptions& o) {
  int err[2];
  if (pipe(err)) return {};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    make_exact(0, o.terminal_echoes);
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    exec_child(o);
  }
  close(err[1]);
  set_nonblocking(master);
  RunResult r;
  std::size_t from = 0;
  for (const TerminalStep& step : *o.terminal) {
    if (!wait_for(master, step.prompt, from, r)) break;
    if (write(master, step.answer.data(), step.answer.size()) < 0) break;
  }
  std::string never_shown = std::string(1, '\0') + "end";
  if (!r.timed_out) wait_for(master, never_shown, from, r);
  if (r.timed_out) kill(pid, SIGKILL);
  set_nonblocking(err[0]);
  finish(pid, r);
  drain(err[0], r.err);
  close(err[0]);
  close(master);
  return r;
}

}  // namespace

// KOVLAT_TEST_BINARY runs the tests against another build of the program,
// for example an older one, to see a test fail on the fault it guards.
std::string kovlat_binary() {
  const char* other = std::getenv("KOVLAT_TEST_BINARY");
  return other != nullptr && *other != '\0' ? other : KOVLAT_BINARY;
}

RunResult run_kovlat(const RunOptions& o) {
  RunResult r = o.terminal ? run_terminal(o) : run_piped(o);
  tell_if_not_started(r);
  return r;
}

}  // namespace testing_support
