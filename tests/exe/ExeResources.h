#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The resources of an executable, which is loaded as data only: none of its code runs.
class ExeResources {
public:
    explicit ExeResources(const std::string& path);
    ~ExeResources();
    ExeResources(const ExeResources&) = delete;
    ExeResources& operator=(const ExeResources&) = delete;

    // Names of the resources of one type: "#" and the number for numbered ones.
    std::vector<std::string> Names(LPCSTR type) const;
    // Languages in which one resource is present.
    std::vector<WORD> Languages(LPCSTR type, LPCSTR name) const;
    // Bytes of one resource; empty when there is none.
    std::string Data(LPCSTR type, LPCSTR name) const;

private:
    HMODULE module_;
};
