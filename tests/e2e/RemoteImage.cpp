#include "RemoteImage.h"

#include <winternl.h>

#include <cstring>
#include <stdexcept>

namespace {

template <typename T>
T Read(HANDLE process, RemoteAddress address)
{
    T value{};
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<const void*>(address), &value, sizeof value, &read) ||
        read != sizeof value)
        throw std::runtime_error("cannot read the other process's memory at " + std::to_string(address));
    return value;
}

std::string ReadName(HANDLE process, RemoteAddress address)
{
    std::string name;
    for (char c; (c = Read<char>(process, address + name.size())) != '\0' && name.size() < 256;)
        name += c;
    return name;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                                  b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

RemoteAddress PebOf(HANDLE process)
{
    using QueryCall = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const FARPROC found = GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess");
    const auto query = reinterpret_cast<QueryCall>(reinterpret_cast<void (*)()>(found));
    PROCESS_BASIC_INFORMATION basic{};
    ULONG size = 0;
    if (query == nullptr || query(process, ProcessBasicInformation, &basic, sizeof basic, &size) != 0)
        throw std::runtime_error("cannot find the other process's environment block");
    return reinterpret_cast<RemoteAddress>(basic.PebBaseAddress);
}

IMAGE_NT_HEADERS32 HeadersAt(HANDLE process, RemoteAddress base)
{
    const auto dos = Read<IMAGE_DOS_HEADER>(process, base);
    return Read<IMAGE_NT_HEADERS32>(process, base + dos.e_lfanew);
}

} // namespace

std::uint32_t ReadWord(HANDLE process, RemoteAddress address)
{
    return Read<std::uint32_t>(process, address);
}

void WriteBytes(HANDLE process, RemoteAddress address, const void* bytes, std::size_t size)
{
    void* const at = reinterpret_cast<void*>(address);
    DWORD protection = 0;
    if (!VirtualProtectEx(process, at, size, PAGE_EXECUTE_READWRITE, &protection))
        throw std::runtime_error("cannot make the other process's memory writable");
    SIZE_T written = 0;
    const bool done = WriteProcessMemory(process, at, bytes, size, &written) && written == size;
    VirtualProtectEx(process, at, size, protection, &protection);
    FlushInstructionCache(process, at, size);
    if (!done)
        throw std::runtime_error("cannot write the other process's memory");
}

RemoteAddress AllocateCode(HANDLE process, std::size_t size)
{
    void* const at = VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    if (at == nullptr)
        throw std::runtime_error("cannot allocate memory in the other process");
    return reinterpret_cast<RemoteAddress>(at);
}

ProgramImage ProgramImageOf(HANDLE process)
{
    // The environment block's third pointer-sized field is the program image's base address.
    const RemoteAddress base = ReadWord(process, PebOf(process) + 2 * sizeof(std::uint32_t));
    const IMAGE_OPTIONAL_HEADER32 header = HeadersAt(process, base).OptionalHeader;
    return {base, base + header.AddressOfEntryPoint, base + header.BaseOfCode,
            base + header.BaseOfCode + header.SizeOfCode};
}

RemoteAddress ImportSlot(HANDLE process, const std::string& dll, const std::string& function)
{
    const RemoteAddress base = ProgramImageOf(process).base;
    const IMAGE_DATA_DIRECTORY imports =
        HeadersAt(process, base).OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (RemoteAddress entry = base + imports.VirtualAddress;; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto descriptor = Read<IMAGE_IMPORT_DESCRIPTOR>(process, entry);
        if (descriptor.Name == 0)
            break;
        if (!SameNameIgnoringCase(ReadName(process, base + descriptor.Name), dll))
            continue;
        // The lookup table names the functions; the address table beside it is what the calls go through.
        for (std::uint32_t i = 0;; ++i) {
            const auto lookup = Read<IMAGE_THUNK_DATA32>(process, base + descriptor.OriginalFirstThunk + 4 * i);
            if (lookup.u1.AddressOfData == 0)
                break;
            if (!IMAGE_SNAP_BY_ORDINAL32(lookup.u1.Ordinal) &&
                ReadName(process, base + lookup.u1.AddressOfData + offsetof(IMAGE_IMPORT_BY_NAME, Name)) == function)
                return base + descriptor.FirstThunk + 4 * i;
        }
    }
    throw std::runtime_error("the program does not import " + function + " from " + dll);
}
