// Stands in for Visual C++'s static operator new and delete, on the C heap of msvcrt.dll. Without
// exceptions a failed allocation cannot throw; it ends the program, as the updater does elsewhere
// when memory for a few hundred bytes is missing.
#include <cstddef>
#include <cstdlib>

void* operator new(std::size_t size)
{
    void* memory = std::malloc(size != 0 ? size : 1);
    if (memory == nullptr)
        std::abort();
    return memory;
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
