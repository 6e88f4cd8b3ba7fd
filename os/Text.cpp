#include "Text.h"

#include <cstdlib>
#include <cstring>
#include <utility>

Text::Text(const char* text) : Text(text, std::strlen(text)) {}

Text::Text(const char* bytes, std::size_t size)
{
    Append(bytes, size);
}

Text::Text(const Text& other) : Text(other.c_str(), other.size_) {}

Text::Text(Text&& other) noexcept : bytes_(other.bytes_), size_(other.size_)
{
    other.bytes_ = nullptr;
    other.size_ = 0;
}

Text& Text::operator=(Text other) noexcept
{
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    return *this;
}

Text::~Text()
{
    std::free(bytes_);
}

Text Text::Left(std::size_t count) const
{
    return Text(c_str(), count < size_ ? count : size_);
}

Text Text::Mid(std::size_t start) const
{
    return start < size_ ? Text(c_str() + start, size_ - start) : Text();
}

Text& Text::operator+=(const Text& tail)
{
    if (&tail == this)
        return *this += Text(tail);
    Append(tail.c_str(), tail.size_);
    return *this;
}

Text& Text::operator+=(char byte)
{
    Append(&byte, 1);
    return *this;
}

// Without memory for a few hundred bytes nothing sensible is left to do.
void Text::Append(const char* bytes, std::size_t size)
{
    char* joined = static_cast<char*>(std::realloc(bytes_, size_ + size + 1));
    if (joined == nullptr)
        std::abort();
    std::memcpy(joined + size_, bytes, size);
    size_ += size;
    joined[size_] = '\0';
    bytes_ = joined;
}

Text operator+(Text head, const Text& tail)
{
    head += tail;
    return head;
}

Text operator+(Text head, char tail)
{
    head += tail;
    return head;
}

bool operator==(const Text& a, const Text& b)
{
    return a.size() == b.size() && std::memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool operator!=(const Text& a, const Text& b)
{
    return !(a == b);
}
