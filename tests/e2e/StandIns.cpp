#include "StandIns.h"

namespace {

void Append(MachineCode& code, std::initializer_list<unsigned char> bytes)
{
    code.insert(code.end(), bytes);
}

void AppendWord(MachineCode& code, std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        code.push_back(static_cast<unsigned char>(word >> shift));
}

void Redirect(HANDLE process, const std::string& dll, const std::string& function, RemoteAddress to)
{
    const auto address = static_cast<std::uint32_t>(to);
    WriteBytes(process, ImportSlot(process, dll, function), &address, sizeof address);
}

// Where the recorder keeps its fields in the other process, before its code.
enum RecordOffset : std::uint32_t { OwnerAt = 0, TypeAt = 4, CountAt = 8, MessageBoxAAt = 12, CodeAt = 16 };

} // namespace

void ReplaceWithFailure(HANDLE process, const std::string& dll, const std::string& function, std::uint32_t status,
                        std::uint16_t argumentBytes)
{
    MachineCode code;
    Append(code, {0xB8}); // mov eax, status
    AppendWord(code, status);
    Append(code, {0xC2, static_cast<unsigned char>(argumentBytes),
                  static_cast<unsigned char>(argumentBytes >> 8)}); // ret argumentBytes
    const RemoteAddress at = AllocateCode(process, code.size());
    WriteBytes(process, at, code.data(), code.size());
    Redirect(process, dll, function, at);
}

MessageBoxRecorder::MessageBoxRecorder(HANDLE process)
    : process_(process), record_(AllocateCode(process, 64))
{
    const auto record = static_cast<std::uint32_t>(record_);
    const std::uint32_t fields[] = {0, 0, 0, ReadWord(process, ImportSlot(process, "user32.dll", "MessageBoxA"))};
    WriteBytes(process, record_, fields, sizeof fields);
    // MessageBoxA(owner, text, caption, type): the owner is the first argument, the type the fourth.
    MachineCode code;
    Append(code, {0x8B, 0x44, 0x24, 0x04}); // mov eax, [esp + 4]
    Append(code, {0xA3});                   // mov [owner], eax
    AppendWord(code, record + OwnerAt);
    Append(code, {0x8B, 0x44, 0x24, 0x10}); // mov eax, [esp + 16]
    Append(code, {0xA3});                   // mov [type], eax
    AppendWord(code, record + TypeAt);
    Append(code, {0xFF, 0x05}); // inc dword [count]
    AppendWord(code, record + CountAt);
    Append(code, {0xFF, 0x25}); // jmp [MessageBoxA]
    AppendWord(code, record + MessageBoxAAt);
    WriteBytes(process, record_ + CodeAt, code.data(), code.size());
    Redirect(process, "user32.dll", "MessageBoxA", record_ + CodeAt);
}

MessageBoxRecorder::Call MessageBoxRecorder::Last() const
{
    return {ReadWord(process_, record_ + OwnerAt), ReadWord(process_, record_ + TypeAt),
            ReadWord(process_, record_ + CountAt)};
}
