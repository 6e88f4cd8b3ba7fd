#pragma once

#include <cstddef>

// The updater's text: 8-bit ANSI bytes ending in a zero byte. The program only joins and compares a
// few paths and messages; std::string and the exceptions it brings would make up most of the
// executable.
class Text {
public:
    Text() = default;
    Text(const char* text);                      // NOLINT: a literal is text
    Text(const char* bytes, std::size_t size);
    // From any string type with c_str() and size(), such as std::string in the tests.
    template <typename String, typename = decltype(static_cast<const char*>(String().c_str()))>
    Text(const String& text) : Text(text.c_str(), text.size()) // NOLINT
    {
    }
    Text(const Text& other);
    Text(Text&& other) noexcept;
    Text& operator=(Text other) noexcept;
    ~Text();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const char* c_str() const { return bytes_ != nullptr ? bytes_ : ""; }
    char operator[](std::size_t index) const { return bytes_[index]; }

    Text Left(std::size_t count) const;
    Text Mid(std::size_t start) const;
    Text& operator+=(const Text& tail);
    Text& operator+=(char byte);

private:
    void Append(const char* bytes, std::size_t size);

    char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

Text operator+(Text head, const Text& tail);
Text operator+(Text head, char tail);
bool operator==(const Text& a, const Text& b);
bool operator!=(const Text& a, const Text& b);
