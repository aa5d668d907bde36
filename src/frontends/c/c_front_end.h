#pragma once

// The C and C++ front ends: source text to a "usir.file" tree, or no tree when
// too much of the file fails to parse. One tokenizer and one statement parser
// serve both languages; C++ adds its own declaration reader.
//
// Preprocessor tokens. The framework's token kinds have no preprocessor kinds,
// so an include, a define and a whole conditional block ("#if" … "#endif",
// nested blocks included) are each one `TokKind::hash` token (C has no other
// use for that kind: a "#" inside a line is an `op`). Its text is the
// directive's whole source text, the block's from its "#" through its matching
// "#endif" line, so that every change inside a block or a directive reaches
// the tree through the texts that hold it. PreprocessorToken reads such a
// token back into its parts.

#include "diff/usir/usir_node.h"
#include "frontends/front_end.h"

#include <QString>
#include <optional>

namespace kestrany::frontends {

std::optional<UsirNode> parseCSource(const QString& text);
std::optional<UsirNode> parseCppSource(const QString& text);

namespace c {

// `other`: a directive the parsers do not read (#undef, #pragma, #error ...),
// kept as text wherever it stands.
enum class PreprocessorKind { none, include, define, block, other };

// A preprocessor token's parts.
struct PreprocessorToken {
    PreprocessorKind kind = PreprocessorKind::none;
    int line = 1;
    int endLine = 1;
    QString name;                       // the include path, the macro name
    std::optional<QString> defineValue; // the replacement text, when there is one
};

PreprocessorToken readPreprocessorToken(const SourceToken& token);
PreprocessorKind preprocessorKind(const SourceToken& token);

TokenList tokenizeC(const QString& text);
TokenList tokenizeCpp(const QString& text);
bool isCKeyword(QStringView word);
bool isCppKeyword(QStringView word);

const FrontEnd& cFrontEnd();
const FrontEnd& cppFrontEnd();

// The declaration class that stands for a C++ template: children[0] is the
// declaration after the header, endLine the header's last line.
inline constexpr DeclClass kTemplateClass = DeclClass::impl;
// A whole conditional preprocessor block.
inline constexpr DeclClass kPreprocessorBlockClass = DeclClass::macroRules;
inline constexpr DeclClass kNamespaceClass = DeclClass::module;

StmtPtr parseStatement(SourceParser& parser);
DeclPtr parseCDecl(SourceParser& parser);
DeclPtr parseCppTopDecl(SourceParser& parser);

// Shared by the C and C++ declaration readers.
DeclPtr preprocessorDecl(SourceParser& parser);
DeclPtr finishDeclaration(SourceParser& parser, int startLine, const QString& name, int from,
                          int nameFrom, int nameTo);
DeclPtr parseTypedef(SourceParser& parser, int startLine);
void parseEnumBody(SourceParser& parser, QStringList& members);
void skipUnknownItem(SourceParser& parser);
std::shared_ptr<ParsedDecl> newDecl(DeclClass cls, int startLine, int endLine);

} // namespace c
} // namespace kestrany::frontends
