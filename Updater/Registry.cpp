#include "Registry.h"

const char ERegistryException::ClassName[] = "ERegistryException";

namespace {

ERegistryException WriteFailure(const Text& name)
{
    // The report names the routine that found the failure by its address in the updater's image
    // (the whole address on the 32-bit updater).
    const auto address = reinterpret_cast<std::uintptr_t>(&WriteFailure);
    return {"Failed to set data for '" + name + "'", static_cast<std::uint32_t>(address)};
}

} // namespace

TRegistry::TRegistry(OsApi& os) : os_(os) {}

TRegistry::~TRegistry()
{
    CloseKey();
}

bool TRegistry::OpenKey(const Text& key)
{
    CloseKey();
    const Text subkey = (!key.empty() && key[0] == '\\') ? key.Mid(1) : key;
    key_ = os_.CreateUserKey(subkey);
    return key_ != OsApi::NoRegistryKey;
}

void TRegistry::WriteString(const Text& name, const Text& value, ERegistryException& failure)
{
    if (!os_.WriteStringValue(key_, name, value))
        failure = WriteFailure(name);
}

void TRegistry::CloseKey()
{
    if (key_ == OsApi::NoRegistryKey)
        return;
    os_.CloseKey(key_);
    key_ = OsApi::NoRegistryKey;
}
