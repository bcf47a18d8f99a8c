#include <locale.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "platform/command.h"

namespace platform {
namespace {

// The code page in which the C runtime's narrow file functions, and so
// cmd.exe's view of our line, read a path.
UINT FileSystemCodePage() {
  if (___lc_codepage_func() == CP_UTF8) return CP_UTF8;
  return AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

// A job that ends every process in it when its last handle closes: the
// command's whole tree goes with it, also when the installer itself ends.
// That includes an installer that is killed: only the installer holds the
// handle.  Under Wine the job is all that ends them: Wine starts every
// program through a double fork, so cmd.exe and the archiver are no Unix
// children of the installer, and whatever kills its process tree misses
// them.  Wine's server ends the job's processes in the same step in which
// it drops the dead installer's lock, so the next run cannot take the lock,
// and begin its repair, while this run's archiver could still replace
// package.nw.
class KillingJob {
 public:
  KillingJob() : job_(CreateJobObjectW(nullptr, nullptr)) {
    if (!job_) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(job_);
      job_ = nullptr;
    }
  }
  ~KillingJob() {
    if (job_) CloseHandle(job_);
  }
  KillingJob(const KillingJob&) = delete;
  KillingJob& operator=(const KillingJob&) = delete;

  HANDLE Handle() const { return job_; }
  bool Take(HANDLE process) { return job_ && AssignProcessToJobObject(job_, process); }
  bool Holds(HANDLE process) const {
    BOOL in = FALSE;
    return job_ && IsProcessInJob(process, job_, &in) && in;
  }
  void KillAll() { TerminateJobObject(job_, 1); }

 private:
  HANDLE job_;
};

// An attribute list that puts a new process in `job` as it is created.
// Empty where the job could not be made or the system knows no such
// attribute.
class ProcThreadAttributes {
 public:
  explicit ProcThreadAttributes(HANDLE job) : job_(job) {
    if (!job_) return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job_, sizeof job_, nullptr,
                                   nullptr)) {
      DeleteProcThreadAttributeList(list);
      return;
    }
    list_ = list;
  }
  ~ProcThreadAttributes() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  ProcThreadAttributes(const ProcThreadAttributes&) = delete;
  ProcThreadAttributes& operator=(const ProcThreadAttributes&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST List() const { return list_; }

 private:
  HANDLE job_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The line that system() hands to CreateProcess: the interpreter named by
// COMSPEC (else cmd.exe, found on the search path), "/c" and the line.
std::string InterpreterLine(const std::string& line) {
  const char* comspec = std::getenv("COMSPEC");
  const std::string interpreter = comspec && *comspec ? comspec : "cmd.exe";
  return "\"" + interpreter + "\" /c " + line;
}

std::string Narrow(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

std::string AnsiPath(const std::filesystem::path& path) { return Narrow(path.native(), CP_ACP); }

// Set by a Ctrl-C or Ctrl-Break while a command runs.
volatile LONG interrupted = 0;

BOOL WINAPI NoteInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&interrupted, 1);
  return TRUE;
}

// While a command runs, a Ctrl-C on the console reaches the command, and the
// installer notes it instead of ending, so that it can end what is left of
// the command and clean up after it.
class InterruptsNoted {
 public:
  InterruptsNoted() {
    InterlockedExchange(&interrupted, 0);
    SetConsoleCtrlHandler(NoteInterrupt, TRUE);
  }
  ~InterruptsNoted() { SetConsoleCtrlHandler(NoteInterrupt, FALSE); }
  InterruptsNoted(const InterruptsNoted&) = delete;
  InterruptsNoted& operator=(const InterruptsNoted&) = delete;
};

// Waits for `process` until `bound` has passed or a Ctrl-C is noted.
DWORD WaitUnlessInterrupted(HANDLE process, std::chrono::milliseconds bound) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(bound.count());
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(now < deadline ? deadline - now : 0, 50));
    const DWORD waited = WaitForSingleObject(process, slice);
    if (waited != WAIT_TIMEOUT || interrupted || GetTickCount64() >= deadline) return waited;
  }
}

// The standard handles a command gets: the installer's output and error,
// and the null device as its input, so that the archiver never reads the
// player's console (a prompt for a password or an answer reads end of file
// and fails at once).  Inheritable copies, closed again once it started.
class ChildHandles {
 public:
  ChildHandles() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    input_ = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                         0, nullptr);
    output_ = InheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
    error_ = InheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
  }
  ~ChildHandles() {
    for (HANDLE handle : {input_, output_, error_})
      if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  ChildHandles(const ChildHandles&) = delete;
  ChildHandles& operator=(const ChildHandles&) = delete;

  void Fill(STARTUPINFOA& startup) const {
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = input_;
    startup.hStdOutput = output_;
    startup.hStdError = error_;
  }

 private:
  static HANDLE InheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!handle || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
      return nullptr;  // the command then writes nowhere, as a program without that stream does
    return copy;
  }

  HANDLE input_;
  HANDLE output_;
  HANDLE error_;
};

// Starts the interpreter's line in `job` from its first instruction on: a
// process that is put in the job only after it was created would outlive an
// installer killed in between, suspended for good.  The attribute that does
// this exists from Windows 10 on; elsewhere the process starts suspended,
// joins the job and only then runs.  Returns 0 or the system's error.
DWORD StartInJob(std::string& commandLine, const char* folder, const ChildHandles& handles, KillingJob& job,
                 PROCESS_INFORMATION& process) {
  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup;
  handles.Fill(startup.StartupInfo);
  // Inherited handles and the narrow line, as system() starts the
  // interpreter.  The narrow call takes its folder in the ANSI code page, as
  // it takes the line.
  if (ProcThreadAttributes attributes(job.Handle()); attributes.List()) {
    startup.lpAttributeList = attributes.List();
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                       nullptr, folder, &startup.StartupInfo, &process)) {
      CloseHandle(process.hThread);
      return 0;
    }
  }
  startup.StartupInfo.cb = sizeof startup.StartupInfo;
  startup.lpAttributeList = nullptr;
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, folder,
                      &startup.StartupInfo, &process))
    return GetLastError();
  job.Take(process.hProcess);
  const bool resumed = ResumeThread(process.hThread) != static_cast<DWORD>(-1);
  CloseHandle(process.hThread);
  if (resumed) return 0;
  // Still suspended: it would only be found at the bound.
  const DWORD error = GetLastError();
  TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  return error;
}

}  // namespace

const wchar_t kProgramFileSuffix[] = L".exe";

// cmd.exe finds a program in the current folder by its bare name.
std::string WorkingFolderProgram(const std::string& name) { return name; }
// It looks for the folder, a backslash and the name as one plain path, of
// at most MAX_PATH - 1 characters; deeper, the program is "not found".
std::size_t LongestWorkingFolder(const std::string& name) { return MAX_PATH - 2 - name.size(); }
std::string WorkingFolderArgument(const std::string& path) { return ".\\" + path; }
std::string EveryEntryArgument(const std::string& folder) { return ".\\" + folder + "\\*"; }
const char kNullDevice[] = "nul";

std::string NarrowCommandPath(const std::filesystem::path& path) {
  return Narrow(path.native(), FileSystemCodePage());
}

CommandResult RunCommandLine(const std::string& line, const std::filesystem::path& folder,
                             std::chrono::milliseconds bound) {
  std::wcout.flush();
  InterruptsNoted interrupts;
  KillingJob job;
  std::string commandLine = InterpreterLine(line);
  const std::string directory = AnsiPath(folder);
  ChildHandles handles;
  PROCESS_INFORMATION process{};
  const DWORD error =
      StartInJob(commandLine, folder.empty() ? nullptr : directory.c_str(), handles, job, process);
  if (error != 0) return {CommandResult::NOT_STARTED, static_cast<int>(error)};
  const bool inJob = job.Holds(process.hProcess);

  CommandResult result;
  const DWORD waited = WaitUnlessInterrupted(process.hProcess, bound);
  if (waited == WAIT_OBJECT_0 && interrupted) {
    result = {CommandResult::INTERRUPTED, 0};
  } else if (waited == WAIT_OBJECT_0) {
    DWORD code = 0;
    // An exit status that cannot be read is no success.
    if (!GetExitCodeProcess(process.hProcess, &code)) code = static_cast<DWORD>(-1);
    result = {CommandResult::EXITED, static_cast<int>(code)};
  } else {
    // Past the bound (or the wait itself failed): end the whole tree, or
    // at least the interpreter where the job could not take it.
    if (inJob)
      job.KillAll();
    else
      TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    result = {interrupted ? CommandResult::INTERRUPTED : CommandResult::TIMED_OUT, 0};
  }
  CloseHandle(process.hProcess);
  return result;  // closing the job ends anything the command left running
}

}  // namespace platform
