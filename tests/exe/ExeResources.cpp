#include "ExeResources.h"

#include <stdexcept>

namespace {

BOOL CALLBACK AddName(HMODULE, LPCSTR, LPSTR name, LONG_PTR names)
{
    auto& list = *reinterpret_cast<std::vector<std::string>*>(names);
    if (IS_INTRESOURCE(name))
        list.push_back("#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)));
    else
        list.push_back(name);
    return TRUE;
}

BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR languages)
{
    reinterpret_cast<std::vector<WORD>*>(languages)->push_back(language);
    return TRUE;
}

} // namespace

ExeResources::ExeResources(const std::string& path)
    : module_(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
{
    if (module_ == nullptr)
        throw std::runtime_error("cannot load " + path + " as data");
}

ExeResources::~ExeResources()
{
    FreeLibrary(module_);
}

std::vector<std::string> ExeResources::Names(LPCSTR type) const
{
    std::vector<std::string> names;
    EnumResourceNamesA(module_, type, AddName, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

std::vector<WORD> ExeResources::Languages(LPCSTR type, LPCSTR name) const
{
    std::vector<WORD> languages;
    EnumResourceLanguagesA(module_, type, name, AddLanguage, reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

std::string ExeResources::Data(LPCSTR type, LPCSTR name) const
{
    const HRSRC found = FindResourceA(module_, name, type);
    if (found == nullptr)
        return {};
    const auto bytes = static_cast<const char*>(LockResource(LoadResource(module_, found)));
    return bytes == nullptr ? std::string() : std::string(bytes, SizeofResource(module_, found));
}
