#include "Registry.h"

const char ERegistryException::ClassName[] = "ERegistryException";

ERegistryException::ERegistryException(const std::string& message, std::uint32_t codeAddress)
    : std::runtime_error(message), codeAddress_(codeAddress)
{
}

namespace {

[[noreturn]] void RaiseWriteFailure(const std::string& name)
{
    // The report names the routine that raised the failure by its address in the updater's image
    // (the whole address on the 32-bit updater).
    const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&RaiseWriteFailure));
    throw ERegistryException("Failed to set data for '" + name + "'", address);
}

} // namespace

TRegistry::TRegistry(OsApi& os) : os_(os) {}

TRegistry::~TRegistry()
{
    CloseKey();
}

bool TRegistry::OpenKey(const std::string& key)
{
    CloseKey();
    const std::string subkey = (!key.empty() && key[0] == '\\') ? key.substr(1) : key;
    key_ = os_.CreateUserKey(subkey);
    return key_ != OsApi::NoRegistryKey;
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    if (!os_.WriteStringValue(key_, name, value))
        RaiseWriteFailure(name);
}

void TRegistry::CloseKey()
{
    if (key_ == OsApi::NoRegistryKey)
        return;
    os_.CloseKey(key_);
    key_ = OsApi::NoRegistryKey;
}
