// Starting the built program in ways run_deck does not: with an
// environment of the test's choosing, through another program (the
// dynamic loader, valgrind) or under a shell limit, and in the background,
// held at one of its prompts by a pipe on its standard input while the
// test looks at the running process.
//
//   kovtest::Launch how;
//   how.env = kovtest::environment_without({"OPENBLAS_NUM_THREADS"});
//   how.launcher = "/lib64/ld-linux-x86-64.so.2";
//   kovtest::DeckRun r = kovtest::launch_deck(deck_text, how);
//
//   kovtest::Running p(kovtest::environment_without({}));
//   ASSERT_TRUE(p.wait_for_console(" ENTER NAME OF INPUT FILE >"));
//   ... p.pid() ...
//   p.finish("");  // closes its standard input, returns its exit status
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "deck_runner.h"

extern char** environ;

namespace kovtest {

// Built with AddressSanitizer, whose allocator and shadow memory change what
// a process's memory and threads look like from outside.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// This process's environment less the named variables, in its order.
inline std::vector<std::string> environment_without(const std::vector<std::string>& names) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    bool drop = false;
    for (const auto& n : names) drop = drop || v.compare(0, n.size() + 1, n + "=") == 0;
    if (!drop) env.push_back(v);
  }
  return env;
}

namespace detail {

inline std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (auto& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace detail

struct Launch {
  std::vector<std::string> env = environment_without({});
  std::string launcher;      // words put before the program's path ("" none)
  std::string exe = KOV2D_EXE;
  std::string shell_setup;   // shell commands run first ("ulimit -v 1000 &&")
  int seconds = 30;          // time limit (status 124 when it is hit)
};

// Runs the program as run_program does, started as `how` says; `usage`
// (when given) receives the resources used by the program and everything
// it started.
inline DeckRun launch_program(const std::vector<std::pair<std::string, std::string>>& files,
                              const std::string& console, Launch how, struct rusage* usage = nullptr) {
  DeckRun r;
  if (r.scratch.path().empty()) return r;
  r.dir = r.scratch.path();
  for (const auto& [name, text] : files) write_file(r.dir / name, text);
  write_file(r.dir / "console.in", console);
  std::string cmd = "cd '" + r.dir.string() + "' && " + how.shell_setup + " exec timeout " +
                    std::to_string(how.seconds) + " " + how.launcher + " '" + how.exe +
                    "' <console.in >console.out 2>console.err";
  std::vector<std::string> args = {"sh", "-c", cmd};
  std::vector<char*> argv = detail::c_strings(args), envp = detail::c_strings(how.env);
  const pid_t pid = fork();
  if (pid == 0) {
    execve("/bin/sh", argv.data(), envp.data());
    _exit(127);
  }
  int w = 0;
  struct rusage ru {};
  if (pid < 0 || wait4(pid, &w, 0, &ru) != pid) return r;
  if (usage != nullptr) *usage = ru;
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  r.out = read_file(r.dir / "console.out");
  r.err = read_file(r.dir / "console.err");
  if (fs::exists(r.dir / "out.lst")) r.listing = read_file(r.dir / "out.lst");
  return r;
}

inline DeckRun launch_deck(const std::string& deck_text, const Launch& how,
                           struct rusage* usage = nullptr) {
  return launch_program({{"deck.kov", deck_text}}, "deck.kov\nout.lst\n\n", how, usage);
}

// The program started directly (no shell between) in a scratch directory
// with `files`, its standard input a pipe held by the test, its console
// output in console.out and its error stream in console.err.
class Running {
 public:
  explicit Running(std::vector<std::string> env,
                   const std::vector<std::pair<std::string, std::string>>& files = {}) {
    if (scratch_.path().empty()) return;
    for (const auto& [name, text] : files) write_file(scratch_.path() / name, text);
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string out = (scratch_.path() / "console.out").string();
    const std::string err = (scratch_.path() / "console.err").string();
    const std::string dir = scratch_.path().string();
    std::vector<std::string> args = {KOV2D_EXE};
    std::vector<char*> argv = detail::c_strings(args), envp = detail::c_strings(env);
    pid_ = fork();
    if (pid_ == 0) {
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || chdir(dir.c_str()) != 0 || dup2(fds[0], 0) < 0 || dup2(o, 1) < 0 ||
          dup2(e, 2) < 0)
        _exit(127);
      close(fds[0]);
      close(fds[1]);
      close(o);
      close(e);
      execve(KOV2D_EXE, argv.data(), envp.data());
      _exit(127);
    }
    close(fds[0]);
    if (pid_ > 0)
      in_ = fds[1];
    else
      close(fds[1]);
  }
  ~Running() {
    if (pid_ > 0) {
      if (!ended()) kill(pid_, SIGKILL);
      finish("");
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  pid_t pid() const { return pid_; }
  const fs::path& dir() const { return scratch_.path(); }
  std::string console() const { return read_file(scratch_.path() / "console.out"); }

  // Answers a prompt.  A program that has ended already gives no SIGPIPE
  // to the test, only a failed write.
  bool type(const std::string& text) {
    if (in_ < 0) return false;
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    const bool ok = write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const struct timespec now {};
    while (sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
  }

  // Waits (up to `seconds`) until the console output holds `text`.
  bool wait_for_console(const std::string& text, int seconds = 30) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (console().find(text) != std::string::npos) return true;
      if (pid_ <= 0 || ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Gives the rest of the input, closes the pipe and waits for the end:
  // the exit status (-1 when it did not exit).
  int finish(const std::string& rest) {
    if (pid_ <= 0) return -1;
    type(rest);
    if (in_ >= 0) close(in_);
    in_ = -1;
    if (!reaped_ && waitpid(pid_, &wait_status_, 0) == pid_) reaped_ = true;
    pid_ = -1;
    return reaped_ && WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : -1;
  }

 private:
  bool ended() const {
    if (!reaped_ && waitpid(pid_, &wait_status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  }

  ScratchDir scratch_;
  pid_t pid_ = -1;
  int in_ = -1;
  mutable bool reaped_ = false;
  mutable int wait_status_ = 0;
};

}  // namespace kovtest
