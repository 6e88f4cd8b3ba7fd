#pragma once

#include "TestFolder.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

// Files as bytes: what the tests deliver and compare.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// SHA-256 in lower-case hexadecimal, computed by the Unix sha256sum under Wine, apart from the
// library's own hashing.
std::string Sha256Of(const std::string& path);
// The demo application of that version, the sample DLL, as bytes.
std::string DemoApp(int version);
std::string SampleDll();

// Every file directly in the folder, name to content, except the application's log.
std::map<std::string, std::string> Snapshot(const TestFolder& folder);
// The folder's "download" subfolder, made on first use, with a trailing backslash.
std::string DownloadDir(const TestFolder& folder);

// Runs the folder's Korvel8.Exe with the arguments from the folder's working directory and returns
// its exit status, the KorvelStatus of its last call (see DemoApp.c); fails the test on a timeout.
DWORD RunApplication(const TestFolder& folder, const std::string& arguments, DWORD timeoutMs = 60000);
// The library's sentence for such an exit status, to say what a run returned.
const char* StatusText(DWORD status);

std::string Quoted(const std::string& path);

// Names as the tests write them (UTF-8) and as the wide calls take them (UTF-16).
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// An installation in a folder of any name, handled through the wide calls only: Updater.exe and
// Korvel8.Exe at version 1, and a working directory "work" from which the application is started.
// It is removed with everything in it after a test that passed.
class Installation {
public:
    // dir: a full path, without a final backslash; its parent exists.
    explicit Installation(std::wstring dir);
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    const std::wstring& Dir() const { return dir_; }
    std::wstring Path(const std::wstring& name) const { return dir_ + L"\\" + name; }
    void Write(const std::wstring& name, const std::string& bytes) const;
    std::string Read(const std::wstring& name) const;
    bool Exists(const std::wstring& name) const;
    // Every file in the folder and below, by its path inside it, with its bytes.
    std::map<std::wstring, std::string> Snapshot() const;

    // The application's records (see DemoApp.c), text in UTF-8.
    std::vector<CompanionEvent> Starts() const;
    std::vector<CompanionEvent> WaitForStarts(std::size_t count, DWORD timeoutMs) const;

    // Runs Korvel8.Exe with the arguments from the working directory and returns its exit status;
    // fails the test on a timeout.
    DWORD Run(const std::wstring& arguments, DWORD timeoutMs = 60000) const;

private:
    std::wstring dir_;
};
