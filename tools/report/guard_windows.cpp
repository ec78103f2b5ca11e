// The run in a child process, watched by this one, on Windows: the same program started
// again with the same command line and a mark in its environment, so that whatever ends
// the child (Ctrl+C, Ctrl+Break, the console window closed, a crash), this process removes
// its work folder and an interrupted run leaves nothing beside the archive. The child runs in
// a job that ends it when this process ends in any way (its handle closed by the system), so
// a run never goes on to replace the archive after the person has stopped it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/content/options.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* WatchedMark = "QV_REPORT_WATCHED";

struct Watch {
  HANDLE child = nullptr;
  HANDLE cleaned = nullptr;  // set once the work folder is gone
  volatile LONG caught = 0;  // the console event that stopped the run, plus one
};
Watch watch;

BOOL WINAPI Stop(DWORD event) {
  InterlockedExchange(&watch.caught, static_cast<LONG>(event) + 1);
  TerminateProcess(watch.child, 1);
  // Closing the window ends this process when the handler returns: the folder goes first.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    WaitForSingleObject(watch.cleaned, 4000);
  return TRUE;
}

// An exit code of the kind Windows gives a process ended by an exception (0xC0000005 and
// the like), not one the program chose.
bool EndedByCrash(DWORD code) { return code >= 0xC0000000u && code != 0xC000013Au; }

}  // namespace

int RunInterruptible(const ReportOptions& options, const std::function<int()>& run) {
  if (std::getenv(WatchedMark)) return run();  // the watched run itself

  SetEnvironmentVariableA(WatchedMark, "1");
  STARTUPINFOW start{};
  start.cb = sizeof start;
  // Output and errors go where this process's go, a console or a file.
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {start.hStdInput, start.hStdOutput, start.hStdError})
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION process{};
  wchar_t program[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH + 1);
  std::wstring commandLine = GetCommandLineW();
  std::fflush(nullptr);
  // The job's handle is not inherited: only this process holds it, and its end closes it.
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  // Started suspended, so it does nothing before it is in the job.
  const bool started = length > 0 && length <= MAX_PATH &&
                       CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                      nullptr, &start, &process);
  SetEnvironmentVariableA(WatchedMark, nullptr);
  if (!started) {
    if (job) CloseHandle(job);
    return run();  // no second process: the run goes on without the guard
  }
  if (!job || !AssignProcessToJobObject(job, process.hProcess)) {
    // A run that would outlive this process is not started at all.
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (job) CloseHandle(job);
    return run();
  }
  ResumeThread(process.hThread);

  watch.child = process.hProcess;
  watch.cleaned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(Stop, TRUE);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  // The run removes its work folder itself whenever it ends on its own: one still there
  // means the run was ended from outside (Task Manager, taskkill), whatever its exit code.
  std::error_code ec;
  const fs::path work = WorkFolderFor(fs::absolute(options.archive), static_cast<int>(process.dwProcessId));
  const bool endedFromOutside = fs::exists(work, ec);
  fs::remove_all(work, ec);
  if (watch.cleaned) SetEvent(watch.cleaned);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(job);

  const LONG caught = watch.caught;
  if (caught != 0 || EndedByCrash(code) || endedFromOutside) {
    char how[64];
    if (EndedByCrash(code))
      std::snprintf(how, sizeof how, "the run ended by exception 0x%08lX", static_cast<unsigned long>(code));
    else
      std::snprintf(how, sizeof how, "the run was ended before it finished");
    std::fflush(stdout);
    std::fprintf(stderr,
                 "\nqv-report: %s; its work files are removed, and %s is whole (the old archive unless the new one was "
                 "already in place)\n",
                 caught != 0 ? "interrupted" : how, Printable(options.archive).c_str());
    return caught != 0 ? 130 : 1;
  }
  return static_cast<int>(code);
}
