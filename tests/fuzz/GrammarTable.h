#pragma once

#include <cstdint>
#include <string>

// The update-mode argument grammar read straight from its table: which row the two arguments fall
// into, and the stage and RunAfterUpdate that row gives.

struct GrammarReading {
    int matchingRows = 0;   // the table's rows exclude each other: always 1
    std::uint8_t stage = 0;
    bool runAfterUpdate = true;
};

GrammarReading ReadGrammarTable(const std::string& argument1, const std::string& argument2);
