#pragma once

// The grammars compiled into the program, with their highlight queries as
// embedded text. The table itself is generated at configure time (see this
// folder's CMakeLists.txt).

#include <tree_sitter/api.h>

#include <cstddef>

namespace kestrany::syntax {

struct GrammarEntry {
    const char* language; // the name languageForPath gives
    const TSLanguage* (*grammar)(void);
    const char* query;       // the highlight queries, inherited ones first
    std::size_t queryLength; // in bytes
};

extern const GrammarEntry grammarTable[];
extern const std::size_t grammarCount;

} // namespace kestrany::syntax
