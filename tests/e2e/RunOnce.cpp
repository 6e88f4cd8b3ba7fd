#include "RunOnce.h"

namespace {

const char RunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const char ValueName[] = "Korvel8Update";

} // namespace

std::optional<RegistryValue> ReadLogonRetry()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, RunOnceKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    RegistryValue value;
    DWORD size = 0;
    LONG result = RegQueryValueExA(key, ValueName, nullptr, &value.type, nullptr, &size);
    if (result == ERROR_SUCCESS) {
        value.bytes.resize(size);
        result = RegQueryValueExA(key, ValueName, nullptr, &value.type, reinterpret_cast<BYTE*>(&value.bytes[0]),
                                  &size);
        value.bytes.resize(size);
    }
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::optional<RegistryValue>(value) : std::nullopt;
}

void RemoveLogonRetry()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, RunOnceKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, ValueName);
    RegCloseKey(key);
}
