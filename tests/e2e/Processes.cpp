#include "Processes.h"

#include <stdexcept>

Process::Process(const std::string& commandLine, const std::string& currentDirectory,
                 const BeforeProgramRuns& prepare)
{
    std::string line = commandLine;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const DWORD flags = prepare ? CREATE_SUSPENDED : 0;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, flags, nullptr, currentDirectory.c_str(), &startup,
                        &process))
        throw std::runtime_error("cannot start " + commandLine);
    process_ = process.hProcess;
    id_ = process.dwProcessId;
    try {
        if (prepare)
            StartProgramPrepared(process.hProcess, process.hThread, prepare);
    } catch (...) {
        TerminateProcess(process.hProcess, 255);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        throw;
    }
    CloseHandle(process.hThread);
}

Process::~Process()
{
    if (!HasExited()) {
        Terminate();
        WaitForExit(5000);
    }
    CloseHandle(process_);
}

bool Process::HasExited() const
{
    return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
}

std::optional<DWORD> Process::WaitForExit(DWORD timeoutMs) const
{
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    return status;
}

void Process::Terminate() const
{
    TerminateProcess(process_, 255);
}

std::unique_ptr<Process> StartApplication(const TestFolder& folder, const std::string& arguments)
{
    const std::size_t startsBefore = folder.Starts().size();
    auto application =
        std::make_unique<Process>("\"" + folder.Path("Korvel8.Exe") + "\" " + arguments, folder.WorkingDirectory());
    for (int waited = 0; waited < 15000; waited += 20) {
        if (folder.Starts().size() > startsBefore)
            return application;
        Sleep(20);
    }
    throw std::runtime_error("the application did not record its start");
}
