#pragma once

#include "os/OsApi.h"

// The updater's operations as real Windows calls.
class Win32Os final : public OsApi {
public:
    Text OwnPath() override;
    Text Argument(int n) override;
    bool FileExists(const Text& path) override;
    std::int32_t OpenExclusive(const Text& path) override;
    void CloseFile(std::int32_t handle) override;
    bool ResetAttributes(const Text& path) override;
    bool RemoveFile(const Text& path) override;
    bool RenameFile(const Text& from, const Text& to) override;
    void StartApplication(const Text& path) override;
    void ShowMessage(const Text& text, const Text& caption) override;
    void ShowErrorReport(const Text& text, const Text& caption) override;
    std::uint32_t TickCount() override;
    void Pause(std::uint32_t milliseconds) override;
    RegistryKey CreateUserKey(const Text& subkey) override;
    bool WriteStringValue(RegistryKey key, const Text& name, const Text& data) override;
    void CloseKey(RegistryKey key) override;
    bool IsLeadByte(unsigned char byte) override;
};
