#pragma once

#include <cstdint>
#include "Text.h"

// Everything the updater does to the outside world goes through this interface, so that the
// procedure can run against the real Windows calls or against a simulated system in the tests.
// Text is 8-bit ANSI throughout.
class OsApi {
public:
    // Key of an open registry key; NoRegistryKey when opening failed.
    using RegistryKey = std::uintptr_t;
    static constexpr RegistryKey NoRegistryKey = 0;

    // Result of a failed exclusive open.
    static constexpr std::int32_t InvalidHandle = -1;

    virtual ~OsApi() = default;

    // Full path of the running updater's executable, exactly as the ANSI code page holds it, or its
    // short (8.3) form where only that one fits; empty text when it has no exact ANSI form at all.
    virtual Text OwnPath() = 0;
    // Word n (n >= 1) of the command line after the program's name; empty text when absent.
    virtual Text Argument(int n) = 0;
    // True when an entry of that name exists and is not a directory, whatever its timestamps.
    virtual bool FileExists(const Text& path) = 0;
    // Opens for reading allowing no sharing: a handle above 0, or InvalidHandle on any failure.
    virtual std::int32_t OpenExclusive(const Text& path) = 0;
    // Closes a handle from OpenExclusive.
    virtual void CloseFile(std::int32_t handle) = 0;
    // Sets the attributes to archive only (clears read-only, hidden, system); false on failure.
    virtual bool ResetAttributes(const Text& path) = 0;
    // Deletes the file; false on failure.
    virtual bool RemoveFile(const Text& path) = 0;
    // Moves the file to a name that must not exist yet; false on failure.
    virtual bool RenameFile(const Text& from, const Text& to) = 0;
    // Starts the program through the shell's "open" verb without arguments.
    virtual void StartApplication(const Text& path) = 0;
    // Modal box without owner, OK only, no icon; returns when the user has dismissed it.
    virtual void ShowMessage(const Text& text, const Text& caption) = 0;
    // Task-modal box without owner, OK only, stop icon: the report of an unhandled error.
    virtual void ShowErrorReport(const Text& text, const Text& caption) = 0;
    // Milliseconds since system start; wraps after about 49.7 days.
    virtual std::uint32_t TickCount() = 0;
    // Returns after the given number of milliseconds.
    virtual void Pause(std::uint32_t milliseconds) = 0;
    // Opens HKEY_CURRENT_USER\subkey with full access, creating it (non-volatile) when absent.
    virtual RegistryKey CreateUserKey(const Text& subkey) = 0;
    // Writes a REG_SZ value, terminating zero included; false on failure.
    virtual bool WriteStringValue(RegistryKey key, const Text& name, const Text& data) = 0;
    // Closes a key from CreateUserKey, without flushing it.
    virtual void CloseKey(RegistryKey key) = 0;
    // True when the byte starts a double-byte character in the ANSI code page.
    virtual bool IsLeadByte(unsigned char byte) = 0;
};
