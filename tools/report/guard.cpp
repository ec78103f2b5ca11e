// The run in a child process, watched by this one: whatever ends the child (an interrupt, a
// termination, a crash), its work folder is removed, so an interrupted run leaves nothing
// beside the archive. Removing it from a signal handler inside the run itself could not be
// done safely while other threads still write into it. The run ends with this process
// however this one ends (on Linux, a kill with SIGKILL included), so a run never goes on to
// replace the archive after the person has stopped it; what such a run leaves is removed
// by the next run (RemoveEndedRuns).
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tools/content/options.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t caught = 0;

void Catch(int signal) { caught = signal; }

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

int RunInterruptible(const ReportOptions& options, const std::function<int()>& run) {
  // Held back until this process is ready for them, so none is lost in between.
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (int s : StopSignals) sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, &previous);
  std::fflush(nullptr);
  [[maybe_unused]] const pid_t watcher = getpid();
  const pid_t child = fork();
  if (child <= 0) {
    if (child == 0) {
#ifdef __linux__
      // Killed with this watcher, even by SIGKILL (the signal follows the thread that forked,
      // the watcher's only one, which waits below until the run ends). A watcher that ended
      // before the call took effect shows as a new parent, so the run goes no further.
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != watcher) _exit(1);
#endif
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) return run();  // no second process: the run goes on without the guard
    const int status = run();
    std::fflush(nullptr);
    _exit(status);
  }
  struct sigaction action {};
  action.sa_handler = Catch;  // no SA_RESTART: the wait below returns to look
  sigemptyset(&action.sa_mask);
  for (int s : StopSignals) sigaction(s, &action, nullptr);
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  int status = 0;
  bool killed = false;
  while (true) {
    if (caught != 0 && !killed)
      killed = kill(child, SIGKILL) == 0;  // a Ctrl+C reaches it too, a kill of this process not
    if (waitpid(child, &status, 0) >= 0 || errno != EINTR) break;
  }
  std::error_code ec;
  fs::remove_all(WorkFolderFor(fs::absolute(options.archive), child), ec);
  if (caught != 0 || WIFSIGNALED(status)) {
    const int signal = caught != 0 ? static_cast<int>(caught) : WTERMSIG(status);
    std::fflush(stdout);
    std::fprintf(stderr,
                 "\nqv-report: %s; its work files are removed, and %s is whole (the old archive unless the new one was "
                 "already in place)\n",
                 caught != 0 ? "interrupted" : (std::string("the run ended by ") + strsignal(signal)).c_str(),
                 Printable(options.archive).c_str());
    if (caught == 0) return 1;
    // End by the same signal, so that whoever started the run sees how it ended.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
