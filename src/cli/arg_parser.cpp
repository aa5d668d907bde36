/*
 * Turns an argument list into flags, values and positional arguments by a table of option
 * definitions, and lays out the help text from the same table. Parsing first fills in the
 * defaults, then walks the arguments once, offering each to the short, the collapsed or attached,
 * and the long form in that order; what none of them claims is positional. A form that claims an
 * argument also moves the shared index past everything it used. The first error throws, so the
 * caller gets no partial result. Options must be added before parsing, since unknown ones are
 * errors.
 */
#include "cli/arg_parser.h"

#include <algorithm>

namespace kestrany::cli {

namespace {

// ASCII only, so an argument such as "-é" is not taken for a short option and ends up positional.
bool isLetterOrDigit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// An argument whose name part fails this test is not an error but positional: "--a.b" and "--=x"
// both are, the second because its name is empty.
bool isLongName(QStringView name) {
    if (name.isEmpty())
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](QChar c) { return isLetterOrDigit(c) || c == u'-' || c == u'_'; });
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Works for a single run: it holds references to the parser, the arguments and the result's
// containers, all of which must outlive it, and writes straight into the containers.
class Parse {
  public:
    Parse(const ArgParser& parser, const QStringList& args, QHash<QString, QString>& single,
          QHash<QString, QStringList>& multi, QHash<QString, bool>& flags, QStringList& positional)
        : parser_(parser), args_(args), single_(single), multi_(multi), flags_(flags),
          positional_(positional) {}

    void run() {
        while (index_ < args_.size()) {
            const QString& current = args_[index_];
            if (current == QLatin1String("--")) {
                for (qsizetype i = index_ + 1; i < args_.size(); ++i)
                    positional_.append(args_[i]);
                return;
            }
            // The order matters. "-f" must reach parseSolo first, which takes the next argument as
            // the value; parseAbbreviation would accept it too and set an empty value. A lone "-"
            // fits no form and becomes positional.
            if (parseSolo(current) || parseAbbreviation(current) || parseLong(current))
                continue;
            positional_.append(current);
            ++index_;
        }
    }

  private:
    const OptionDefinition* byName(const QString& name) const { return parser_.findByName(name); }
    const OptionDefinition* byAbbreviation(const QString& letter) const {
        return parser_.findByAbbreviation(letter);
    }

    void setValue(const OptionDefinition& option, const QString& value, const QString& asTyped) {
        if (option.kind == OptionKind::multiple) {
            // Empty pieces are kept: "a,,b" appends "a", an empty string and "b". Repeated uses of
            // the option add to the same list.
            const QStringList pieces =
                option.splitCommas ? value.split(QLatin1Char(',')) : QStringList{value};
            for (const QString& piece : pieces) {
                validateAllowed(option, piece, asTyped);
                multi_[option.name].append(piece);
            }
            return;
        }
        validateAllowed(option, value, asTyped);
        // The last use wins when a single-value option is repeated.
        single_[option.name] = value;
    }

    // The comparison is exact and case-sensitive. asTyped is the spelling the user chose, so the
    // message names "-f" or "--format" as it was given.
    static void validateAllowed(const OptionDefinition& option, const QString& value,
                                const QString& asTyped) {
        if (!option.allowed.isEmpty() && !option.allowed.contains(value))
            throw ArgParseError(quoted(value) +
                                QStringLiteral(" is not an allowed value for option ") +
                                quoted(asTyped) + QLatin1Char('.'));
    }

    // Takes the next argument whatever it looks like, so "-f --" gives the value "--" and does not
    // end the options. On return the index is past both the option and its value.
    void readNextAsValue(const OptionDefinition& option, const QString& asTyped) {
        ++index_; // the option itself
        if (index_ >= args_.size())
            throw ArgParseError(QStringLiteral("Missing argument for ") + quoted(asTyped) +
                                QLatin1Char('.'));
        setValue(option, args_[index_], asTyped);
        ++index_;
    }

    // "-x": one letter or digit.
    bool parseSolo(const QString& current) {
        // Digits count as option letters, so "-5" is looked up as an option and throws when none
        // has that abbreviation, rather than passing as a negative number.
        if (current.size() != 2 || current[0] != u'-' || !isLetterOrDigit(current[1]))
            return false;
        const QString letter = current.mid(1);
        const OptionDefinition* option = byAbbreviation(letter);
        if (!option)
            throw ArgParseError(QStringLiteral("Could not find an option or flag \"-") + letter +
                                QStringLiteral("\"."));
        if (option->kind == OptionKind::flag) {
            flags_[option->name] = true;
            ++index_;
        } else {
            readNextAsValue(*option, current);
        }
        return true;
    }

    // "-abc" or "-fvalue": "-", letters and digits, then anything.
    bool parseAbbreviation(const QString& current) {
        if (current.size() < 2 || current[0] != u'-' || !isLetterOrDigit(current[1]))
            return false;
        // Splits the argument at the first character that is not a letter or digit: "-ofile.txt"
        // gives letters "ofile" and rest ".txt".
        qsizetype end = 1;
        while (end < current.size() && isLetterOrDigit(current[end]))
            ++end;
        const QString letters = current.mid(1, end - 1);
        const QString rest = current.mid(end);
        const QString first = letters.left(1);
        const OptionDefinition* option = byAbbreviation(first);
        if (!option)
            throw ArgParseError(QStringLiteral("Could not find an option with short name \"-") +
                                first + QStringLiteral("\"."));
        // The first letter alone decides how the remainder is read. If it takes a value,
        // everything after it is that value, so "-ofile.txt" yields "file.txt" and "-f=json"
        // yields "=json" with the sign kept.
        if (option->kind != OptionKind::flag) {
            setValue(*option, letters.mid(1) + rest, QStringLiteral("-") + first);
        } else {
            if (!rest.isEmpty())
                throw ArgParseError(QStringLiteral("Option \"-") + first +
                                    QStringLiteral("\" is a flag and cannot handle value \"") +
                                    letters.mid(1) + rest + QStringLiteral("\"."));
            // The first letter is known to be a flag; the loop checks the others as well. With
            // flags a and b and a value option o, "-ab" sets both flags, while "-abo" throws at o.
            for (QChar c : letters) {
                const QString letter(c);
                const OptionDefinition* flag = byAbbreviation(letter);
                if (!flag)
                    throw ArgParseError(
                        QStringLiteral("Could not find an option with short name \"-") + letter +
                        QStringLiteral("\"."));
                if (flag->kind != OptionKind::flag)
                    throw ArgParseError(
                        QStringLiteral("Option \"-") + letter +
                        QStringLiteral("\" must be a flag to be in a collapsed \"-\"."));
                flags_[flag->name] = true;
            }
        }
        ++index_;
        return true;
    }

    // "--name" or "--name=value".
    bool parseLong(const QString& current) {
        if (!current.startsWith(QLatin1String("--")))
            return false;
        // Only the first "=" separates, so "--define=a=b" gives the name "define" and the value
        // "a=b".
        const qsizetype eq = current.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? current.mid(2) : current.mid(2, eq - 2);
        // Keeps "--name=" apart from "--name": the first carries an empty value, which a flag
        // still refuses, and the second has no value, so a value option reads the next argument.
        const std::optional<QString> value =
            eq < 0 ? std::nullopt : std::optional<QString>(current.mid(eq + 1));
        if (!isLongName(name))
            return false;
        const QString asTyped = QStringLiteral("--") + name;
        if (const OptionDefinition* option = byName(name)) {
            if (option->kind == OptionKind::flag) {
                if (value)
                    throw ArgParseError(QStringLiteral("Flag option ") + quoted(asTyped) +
                                        QStringLiteral(" should not be given a value."));
                flags_[option->name] = true;
                ++index_;
            } else if (value) {
                setValue(*option, *value, asTyped);
                ++index_;
            } else {
                readNextAsValue(*option, asTyped);
            }
            return true;
        }
        // Reached only when no option has the full name, so one really called "no-something" still
        // works. The prefix just selects a more exact message; each path from here throws.
        if (name.startsWith(QLatin1String("no-"))) {
            if (const OptionDefinition* option = byName(name.mid(3))) {
                if (option->kind != OptionKind::flag)
                    throw ArgParseError(QStringLiteral("Cannot negate non-flag option ") +
                                        quoted(asTyped) + QLatin1Char('.'));
                // No flag of this program is negatable.
                throw ArgParseError(QStringLiteral("Cannot negate option ") + quoted(asTyped) +
                                    QLatin1Char('.'));
            }
        }
        throw ArgParseError(QStringLiteral("Could not find an option named ") + quoted(asTyped) +
                            QLatin1Char('.'));
    }

    const ArgParser& parser_;
    const QStringList& args_;
    QHash<QString, QString>& single_;
    QHash<QString, QStringList>& multi_;
    QHash<QString, bool>& flags_;
    QStringList& positional_;
    // The next argument to handle. A form that returns true must have moved it on, or run would
    // see the same argument forever; one that returns false must leave it alone.
    qsizetype index_ = 0;
};

// Text longer than width is returned whole, never cut.
QString padRight(const QString& text, int width) {
    return text.size() >= width ? text : text + QString(width - text.size(), QLatin1Char(' '));
}

QString longForm(const OptionDefinition& option) {
    QString text = QStringLiteral("--") + option.name;
    if (!option.valueHelp.isEmpty())
        text += QStringLiteral("=<") + option.valueHelp + QLatin1Char('>');
    return text;
}

// Empty without an abbreviation; usage pads it so that the long forms still line up.
QString shortForm(const OptionDefinition& option) {
    return option.abbreviation.isEmpty()
               ? QString()
               : QStringLiteral("-") + option.abbreviation + QStringLiteral(", ");
}

QString allowedTitle(const OptionDefinition& option, const QString& value) {
    QString title = QStringLiteral("      [") + value + QLatin1Char(']');
    if (option.defaultsTo && *option.defaultsTo == value)
        title += QStringLiteral(" (default)");
    return title;
}

} // namespace

// A value given as empty text is found in single_ and returned, so it overrides the default.
std::optional<QString> ParsedArgs::value(const QString& name) const {
    if (auto it = single_.find(name); it != single_.end())
        return *it;
    if (auto it = defaults_.find(name); it != defaults_.end())
        return *it;
    return std::nullopt;
}

// Names and abbreviations are not checked for duplicates; the lookups return the first match.
// Pointers from those lookups point into this list, so adding an option may invalidate them.
void ArgParser::addOption(OptionDefinition option) {
    options_.append(std::move(option));
}

const OptionDefinition* ArgParser::findByName(const QString& name) const {
    for (const OptionDefinition& o : options_)
        if (o.name == name)
            return &o;
    return nullptr;
}

const OptionDefinition* ArgParser::findByAbbreviation(const QString& letter) const {
    for (const OptionDefinition& o : options_)
        if (!o.abbreviation.isEmpty() && o.abbreviation == letter)
            return &o;
    return nullptr;
}

ParsedArgs ArgParser::parse(const QStringList& arguments) const {
    ParsedArgs result;
    // Only single-value options have their default recorded, and it is not checked against the
    // allowed values. Flags get an explicit false.
    for (const OptionDefinition& o : options_) {
        if (o.kind == OptionKind::single && o.defaultsTo)
            result.defaults_[o.name] = *o.defaultsTo;
        if (o.kind == OptionKind::flag)
            result.flags_[o.name] = false;
    }
    Parse(*this, arguments, result.single_, result.multi_, result.flags_, result.positional_).run();
    return result;
}

QString ArgParser::usage() const {
    int shortWidth = 0;
    int longWidth = 0;
    // The first pass only measures, because each column must fit its widest entry before any line
    // is written. Hidden options are skipped in both passes, so they do not widen the columns.
    for (const OptionDefinition& o : options_) {
        if (o.hidden)
            continue;
        shortWidth = std::max(shortWidth, int(shortForm(o).size()));
        longWidth = std::max(longWidth, int(longForm(o).size()));
        for (const auto& [value, help] : o.allowedHelp)
            longWidth = std::max(longWidth, int(allowedTitle(o, value).size()));
    }
    // Leaves at least four spaces before the help text. If "-f, " and "--format=<fmt>" are the
    // widest entries, the columns are 4 and 14 + 4 = 18 wide, and continued help lines are
    // indented by 22.
    longWidth += 4;
    const QString helpIndent(shortWidth + longWidth, QLatin1Char(' '));

    QString out;
    for (const OptionDefinition& o : options_) {
        if (o.hidden)
            continue;
        const QStringList helpLines = o.help.split(QLatin1Char('\n'));
        // Splitting an empty help text still yields one empty piece, so helpLines[0] exists.
        out += padRight(shortForm(o), shortWidth) + padRight(longForm(o), longWidth) +
               helpLines[0] + QLatin1Char('\n');
        for (qsizetype i = 1; i < helpLines.size(); ++i)
            out += helpIndent + helpLines[i] + QLatin1Char('\n');
        if (!o.allowedHelp.isEmpty()) {
            // A blank line sets the list of allowed values off from the option above, and another
            // after the loop from the one below. The titles share the long-form column, so their
            // help lines up with the rest.
            out += QLatin1Char('\n');
            for (const auto& [value, help] : o.allowedHelp)
                out += QString(shortWidth, QLatin1Char(' ')) +
                       padRight(allowedTitle(o, value), longWidth) + help + QLatin1Char('\n');
            out += QLatin1Char('\n');
        }
    }
    return out;
}

} // namespace kestrany::cli
