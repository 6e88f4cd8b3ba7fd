#pragma once

#include "os/OsApi.h"

// The updater's operations as real Windows calls.
class Win32Os final : public OsApi {
public:
    std::string OwnPath() override;
    std::string Argument(int n) override;
    bool FileExists(const std::string& path) override;
    std::int32_t OpenExclusive(const std::string& path) override;
    void CloseFile(std::int32_t handle) override;
    bool ResetAttributes(const std::string& path) override;
    bool RemoveFile(const std::string& path) override;
    bool RenameFile(const std::string& from, const std::string& to) override;
    void StartApplication(const std::string& path) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void ShowErrorReport(const std::string& text, const std::string& caption) override;
    std::uint32_t TickCount() override;
    void Pause(std::uint32_t milliseconds) override;
    RegistryKey CreateUserKey(const std::string& subkey) override;
    bool WriteStringValue(RegistryKey key, const std::string& name, const std::string& data) override;
    void CloseKey(RegistryKey key) override;
    bool IsLeadByte(unsigned char byte) override;
};
