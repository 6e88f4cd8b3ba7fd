#pragma once

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// One record of the companion application (see companion/Companion.cpp).
struct CompanionEvent {
    int version = 0;
    std::string event; // "started" or "exiting"
    std::int64_t atMs = 0;
    std::string currentDirectory;
    std::string arguments;
};

// What a fresh test folder holds besides Updater.exe.
enum class Layout {
    UpdaterOnly,
    Installed,       // Korvel8.Exe at version 1
    UpdateDelivered, // Korvel8.Exe at version 1, Korvel8.Exe.new at version 2
};

// A fresh folder for the running test, whose name holds blanks, with a working directory of its
// own from which the updater is started. It is removed after a test that passed. With a name, the
// folder of that name inside the test's folder, so that a test can lay out several side by side.
// Paths are UTF-8: the test programs' ANSI code page.
class TestFolder {
public:
    explicit TestFolder(Layout layout, const std::string& name = "");
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // The folder's path with its trailing backslash, as the updater's AppDir.
    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + name; }
    // The working directory, as GetCurrentDirectory reports it.
    std::string WorkingDirectory() const { return dir_ + "work"; }

    void InstallCompanion(int version, const std::string& name) const;
    // What the manual-steps message asks of the user: delete Korvel8.Exe, rename Korvel8.Exe.new.
    // False when either step fails.
    bool DoTheManualSteps() const;
    bool Exists(const std::string& name) const;
    DWORD Attributes(const std::string& name) const;
    // 1 or 2 for a companion of that version, 0 when the file is missing, -1 for anything else.
    int VersionOf(const std::string& name) const;

    std::vector<CompanionEvent> CompanionEvents() const;
    std::vector<CompanionEvent> Starts() const;
    // The starts once there are at least `count`, or all there are after the timeout.
    std::vector<CompanionEvent> WaitForStarts(std::size_t count, DWORD timeoutMs) const;

    // Sets the Unix immutable flag on a file. Wine runs everything as an administrator and has no
    // file rights, but keeps a file's attributes in its Unix mode: resetting them then fails, as it
    // does on Windows for a file whose rights forbid it. False when the system refuses the flag (it
    // takes root and a file system that has it).
    bool ForbidChanges(const std::string& name);
    void AllowChanges(const std::string& name);

private:
    std::string Folder() const { return dir_.substr(0, dir_.size() - 1); }

    std::string parent_;   // the test's folder, when this one lies inside it
    std::string dir_;
    std::set<std::string> unchangeable_;
};
