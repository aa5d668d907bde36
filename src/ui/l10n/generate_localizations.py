#!/usr/bin/env python3
"""Generates the AppLocalizations classes from catalogue.json.

    generate_localizations.py CATALOGUE OUTPUT_DIR

Writes app_localizations.h, app_localizations.cpp and catalogue_index.h into
OUTPUT_DIR.

The catalogue holds "locales" (the language codes in matching order) and
"messages", each with a lower-camel-case "key" (the accessor's name) and:
  - "texts": one text per language, for constant messages and messages with
    arguments; "{name}" marks a placeholder;
  - or "kind": "plural" with "forms": per language the "other" form and, where
    the language has them, "zero" and "one" forms plus fixed "before" and
    "after" texts around the chosen form;
  - "placeholders": the arguments in call order, each {"name", "type"} with
    type "text" or "int" (a plural message has exactly one, "count");
  - "compact": true when a plural count is written as a compact number;
  - "sameInEveryLanguage": true for terms that are never translated. The output depends only on the catalogue (stable order, no dates). Any defect in the catalogue - a
language missing, an empty text, a placeholder that the key does not declare
or that a text leaves out - stops the build with a message naming the key.
"""

import json
import re
import sys
from pathlib import Path

PLACEHOLDER = re.compile(r"\{([A-Za-z][A-Za-z0-9]*)\}")
FORM_NAMES = ("zero", "one", "other")
PLURAL_PARTS = ("before", "zero", "one", "other", "after")


class CatalogueError(Exception):
    pass


def cpp_literal(text):
    """A u"" literal holding `text`, written in ASCII only."""
    out = []
    for ch in text:
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif 0x20 <= code < 0x7F:
            out.append(ch)
        elif code <= 0xFFFF:
            out.append("\\u%04X" % code)
        else:
            out.append("\\U%08X" % code)
    return 'u"' + "".join(out) + '"'


def pieces(template):
    """Splits a template into ('lit', text) and ('arg', name) pieces."""
    result, pos = [], 0
    for m in PLACEHOLDER.finditer(template):
        if m.start() > pos:
            result.append(("lit", template[pos:m.start()]))
        result.append(("arg", m.group(1)))
        pos = m.end()
    if pos < len(template):
        result.append(("lit", template[pos:]))
    return result


def validate(catalogue):
    locales = catalogue["locales"]
    seen = set()
    for msg in catalogue["messages"]:
        key = msg["key"]
        if not re.fullmatch(r"[a-z][A-Za-z0-9]*", key):
            raise CatalogueError(f"{key}: not a lower-camel-case key")
        if key in seen:
            raise CatalogueError(f"{key}: listed twice")
        seen.add(key)
        declared = [p["name"] for p in msg.get("placeholders", [])]
        for p in msg.get("placeholders", []):
            if p["type"] not in ("text", "int"):
                raise CatalogueError(f"{key}: placeholder {p['name']} has unknown type {p['type']}")
        plural = msg.get("kind") == "plural"
        if plural and (declared != ["count"] or msg["placeholders"][0]["type"] != "int"):
            raise CatalogueError(f"{key}: a plural message takes exactly one whole-number count")
        if msg.get("compact") and not plural:
            raise CatalogueError(f"{key}: only a plural count can be compact")
        per_lang = msg["forms"] if plural else msg["texts"]
        missing = [l for l in locales if l not in per_lang]
        extra = [l for l in per_lang if l not in locales]
        if missing or extra:
            raise CatalogueError(f"{key}: languages missing {missing}, unknown {extra}")
        for lang in locales:
            where = f"{key} [{lang}]"
            if plural:
                parts = per_lang[lang]
                unknown = [p for p in parts if p not in PLURAL_PARTS]
                if unknown:
                    raise CatalogueError(f"{where}: unknown plural parts {unknown}")
                if not parts.get("other"):
                    raise CatalogueError(f"{where}: the other form is missing or empty")
                for part, text in parts.items():
                    if part in FORM_NAMES and not text:
                        raise CatalogueError(f"{where}: empty {part} form")
                    used = PLACEHOLDER.findall(text)
                    if part in ("before", "after") and used:
                        raise CatalogueError(f"{where}: fixed text holds a placeholder")
                    if part != "other" and any(u != "count" for u in used):
                        raise CatalogueError(f"{where}: unknown placeholder in {part} form")
                if PLACEHOLDER.findall(parts["other"]) != ["count"]:
                    raise CatalogueError(f"{where}: the other form must hold {{count}} once")
            else:
                text = per_lang[lang]
                if not text:
                    raise CatalogueError(f"{where}: empty text")
                used = PLACEHOLDER.findall(text)
                if sorted(used) != sorted(declared):
                    raise CatalogueError(f"{where}: placeholders {used}, declared {declared}")
        if msg.get("sameInEveryLanguage") and not plural:
            if len({per_lang[l] for l in locales}) != 1:
                raise CatalogueError(f"{key}: marked as the same text but the languages differ")


def class_name(lang):
    return "AppLocalizations" + lang[0].upper() + lang[1:]


def param_list(msg):
    params = []
    for p in msg.get("placeholders", []):
        params.append(("qint64 " if p["type"] == "int" else "const QString& ") + p["name"])
    return ", ".join(params)


def signature(msg):
    return f"QString {msg['key']}({param_list(msg)}) const"


def expression(msg, template):
    """A C++ expression of type QString that composes `template`."""
    types = {p["name"]: p["type"] for p in msg.get("placeholders", [])}
    terms = []
    for kind, value in pieces(template):
        if kind == "lit":
            terms.append(f"QStringLiteral({cpp_literal_plain(value)})")
        elif types[value] == "text":
            terms.append(value)
        elif msg.get("compact"):
            terms.append(f"formatCompactNumber({value}, localeName())")
        else:
            terms.append(f"QString::number({value})")
    return " + ".join(terms) if terms else "QString()"


def method_body(msg, lang):
    if msg.get("kind") != "plural":
        text = msg["texts"][lang]
        if not PLACEHOLDER.search(text):
            return f"    return QStringLiteral({cpp_literal_plain(text)});\n"
        return f"    return {expression(msg, text)};\n"
    parts = msg["forms"][lang]
    has_zero = "zero" in parts
    has_one = "one" in parts
    lines = [f"    QString chosen;\n",
             f"    switch (selectPluralForm(count, {str(has_zero).lower()}, {str(has_one).lower()})) {{\n"]
    # selectPluralForm only answers forms that exist, so the other form is the default.
    for form in ("zero", "one"):
        if form in parts:
            lines.append(f"    case PluralForm::{form}: chosen = {expression(msg, parts[form])}; break;\n")
    lines.append(f"    default: chosen = {expression(msg, parts['other'])}; break;\n")
    lines.append("    }\n")
    before, after = parts.get("before", ""), parts.get("after", "")
    result = "chosen"
    if before:
        result = f"QStringLiteral({cpp_literal_plain(before)}) + {result}"
    if after:
        result = f"{result} + QStringLiteral({cpp_literal_plain(after)})"
    lines.append(f"    return {result};\n")
    return "".join(lines)


def cpp_literal_plain(text):
    # QStringLiteral wants a narrow literal; the u prefix is added by the macro.
    return cpp_literal(text)[1:]


def doc_line(msg):
    prefix = ""
    if msg.get("kind") == "plural":
        en = msg["forms"]["en"]
        text = en.get("before", "") + en["other"] + en.get("after", "")
        prefix = "plural: "
    else:
        text = msg["texts"]["en"]
    text = text.replace("\n", "\\n")
    if len(text) > 80:
        text = text[:79] + "…"
    return f"    // {prefix}\"{text}\"\n"


HEADER_TOP = """#pragma once

// Generated by generate_localizations.py from catalogue.json: edit the catalogue.
//
// Every text that the program's own screens show, in seven languages. A screen
// reads the instance of the active language (AppLocalizations::of); instances are
// immutable and may be read from any thread.

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <memory>

class QObject;

namespace kestrany {

class AppLocalizations;

// The loader that the root view registers for the catalogue.
class AppLocalizationsDelegate {
public:
    // True when the tag's language ("fr", "fr-CA", "pt_BR", ...) is one of the seven.
    bool isSupported(QStringView localeTag) const;
    // The catalogue of the tag's language; throws std::invalid_argument when unsupported.
    std::unique_ptr<AppLocalizations> load(QStringView localeTag) const;
    // A loaded catalogue never changes.
    bool shouldReload(const AppLocalizationsDelegate&) const { return false; }
};

class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    AppLocalizations(const AppLocalizations&) = delete;
    AppLocalizations& operator=(const AppLocalizations&) = delete;

    // "de", "en", "es", "fr", "ja", "pt" or "zh".
    const QString& localeName() const { return localeName_; }

    static const AppLocalizationsDelegate delegate;

    // The catalogue of the nearest LocalizationScope at or above `place`; null when
    // `place` lies outside every scope, which callers treat as a programming error.
    static const AppLocalizations* of(const QObject* place);

"""


def generate_header(catalogue):
    out = [HEADER_TOP]
    for msg in catalogue["messages"]:
        out.append(doc_line(msg))
        out.append(f"    virtual {signature(msg)} = 0;\n")
    out.append("""
protected:
    explicit AppLocalizations(QString localeName) : localeName_(std::move(localeName)) {}

private:
    QString localeName_;
};
""")
    for lang in catalogue["locales"]:
        name = class_name(lang)
        out.append(f"\nclass {name} final : public AppLocalizations {{\npublic:\n")
        out.append(f"    {name}() : AppLocalizations(QStringLiteral(\"{lang}\")) {{}}\n")
        for msg in catalogue["messages"]:
            out.append(f"    {signature(msg)} override;\n")
        out.append("};\n")
    out.append("""
// A new instance of the catalogue whose language code is the tag's language,
// compared with the supported codes in their listed order. Throws
// std::invalid_argument for any other language.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView localeTag);

} // namespace kestrany
""")
    return "".join(out)


def generate_source(catalogue):
    out = ["""// Generated by generate_localizations.py from catalogue.json: edit the catalogue.

#include "ui/l10n/app_localizations.h"

#include "ui/l10n/catalogue_index.h"
#include "ui/l10n/compact_number.h"
#include "ui/l10n/locale_resolution.h"
#include "ui/l10n/plural.h"

#include <QVariant>
#include <stdexcept>

namespace kestrany {

std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView localeTag) {
    const QString code = canonicalLanguageCode(localeTag);
"""]
    for lang in catalogue["locales"]:
        out.append(f"    if (code == u\"{lang}\") return std::make_unique<{class_name(lang)}>();\n")
    out.append("""    throw std::invalid_argument(
        (QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \\"") +
         localeTag.toString() +
         QStringLiteral("\\". This is likely an issue with the tool that generated the "
                        "catalogue classes. Please report it with a reproducible sample and "
                        "the generator configuration that was used."))
            .toStdString());
}
""")
    for lang in catalogue["locales"]:
        name = class_name(lang)
        out.append(f"\n// ---- {name} ----\n")
        for msg in catalogue["messages"]:
            out.append(f"\nQString {name}::{msg['key']}({param_list(msg)}) const {{\n")
            out.append(method_body(msg, lang))
            out.append("}\n")
    out.append("\nnamespace l10n {\n\nconst std::vector<MessageInfo>& catalogueMessages() {\n")
    out.append("    static const std::vector<MessageInfo> messages = {\n")
    for msg in catalogue["messages"]:
        phs = ", ".join(
            f"{{QStringLiteral(\"{p['name']}\"), {'true' if p['type'] == 'int' else 'false'}}}"
            for p in msg.get("placeholders", []))
        out.append(
            f"        {{QStringLiteral(\"{msg['key']}\"), "
            f"{'true' if msg.get('kind') == 'plural' else 'false'}, "
            f"{'true' if msg.get('compact') else 'false'}, "
            f"{'true' if msg.get('sameInEveryLanguage') else 'false'}, {{{phs}}}}},\n")
    out.append("    };\n    return messages;\n}\n\n")
    out.append("QString invokeMessage(const AppLocalizations& l, std::size_t index, "
               "const QVariantList& args) {\n    switch (index) {\n")
    for i, msg in enumerate(catalogue["messages"]):
        call_args = []
        for j, p in enumerate(msg.get("placeholders", [])):
            call_args.append(f"args.at({j}).toLongLong()" if p["type"] == "int"
                             else f"args.at({j}).toString()")
        out.append(f"    case {i}: return l.{msg['key']}({', '.join(call_args)});\n")
    out.append("    default: throw std::out_of_range(\"no such catalogue message\");\n    }\n}\n\n")
    out.append("} // namespace l10n\n} // namespace kestrany\n")
    return "".join(out)


INDEX_HEADER = """#pragma once

// Generated by generate_localizations.py from catalogue.json: edit the catalogue.
//
// A table of every message, for code that walks the whole catalogue (the
// completeness checks) rather than calling one accessor by name.

#include <QString>
#include <QVariantList>
#include <cstddef>
#include <vector>

namespace kestrany {

class AppLocalizations;

namespace l10n {

struct PlaceholderInfo {
    QString name;
    bool isInteger = false;
};

struct MessageInfo {
    QString key;
    bool plural = false;
    bool compactCount = false;
    bool sameInEveryLanguage = false;
    std::vector<PlaceholderInfo> placeholders; // in argument order
};

// Every message in catalogue order.
const std::vector<MessageInfo>& catalogueMessages();

// Calls message `index` of `l` with `args` (texts as strings, counts as integers,
// in placeholder order). Throws std::out_of_range for an index past the table.
QString invokeMessage(const AppLocalizations& l, std::size_t index, const QVariantList& args);

} // namespace l10n
} // namespace kestrany
"""


def write(path, text):
    path.write_text(text, encoding="utf-8")


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    catalogue = json.loads(Path(argv[1]).read_text(encoding="utf-8"))
    try:
        validate(catalogue)
    except CatalogueError as error:
        print(f"{argv[1]}: {error}", file=sys.stderr)
        return 1
    out_dir = Path(argv[2])
    out_dir.mkdir(parents=True, exist_ok=True)
    write(out_dir / "app_localizations.h", generate_header(catalogue))
    write(out_dir / "app_localizations.cpp", generate_source(catalogue))
    write(out_dir / "catalogue_index.h", INDEX_HEADER)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
