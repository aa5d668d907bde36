#pragma once

// A small command-line option parser: long options (--name, --name=value), short
// options (-f value), collapsed short flags (-abc), a short option with its value
// attached (-fjson), options anywhere among the positional arguments, and "--"
// ending the options. Its messages and usage layout reach the user.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrany::cli {

enum class OptionKind { flag, single, multiple };

struct OptionDefinition {
    QString name;
    QString abbreviation; // one letter or digit, or empty
    OptionKind kind = OptionKind::flag;
    QString help;                               // may hold line ends
    QString valueHelp;                          // shown as "=<valueHelp>"
    QStringList allowed;                        // empty: any value
    QList<QPair<QString, QString>> allowedHelp; // value -> help, in display order
    std::optional<QString> defaultsTo;
    bool hidden = false;
    bool splitCommas = true; // multiple-value options only
};

class ArgParseError : public std::runtime_error {
  public:
    explicit ArgParseError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }
    // How the failure is printed after "Error: ".
    QString textForm() const { return QStringLiteral("FormatException: ") + message_; }

  private:
    QString message_;
};

class ParsedArgs {
  public:
    bool flag(const QString& name) const { return flags_.value(name, false); }
    // The value, else the option's default, else nothing.
    std::optional<QString> value(const QString& name) const;
    QStringList values(const QString& name) const { return multi_.value(name); }
    const QStringList& positional() const { return positional_; }

  private:
    friend class ArgParser;
    QHash<QString, bool> flags_;
    QHash<QString, QString> single_;
    QHash<QString, QStringList> multi_;
    QHash<QString, QString> defaults_;
    QStringList positional_;
};

class ArgParser {
  public:
    void addOption(OptionDefinition option);
    const QList<OptionDefinition>& options() const { return options_; }

    // Throws ArgParseError with the user-facing message.
    ParsedArgs parse(const QStringList& arguments) const;

    // The option list of the usage text: one line per option (hidden ones left
    // out), every line ending in "\n".
    QString usage() const;

    const OptionDefinition* findByName(const QString& name) const;
    const OptionDefinition* findByAbbreviation(const QString& letter) const;

  private:
    QList<OptionDefinition> options_;
};

} // namespace kestrany::cli
