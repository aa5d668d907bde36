/*
 * Declares the options of a headless run and produces the help text from those same declarations.
 * Three small helpers fill in an OptionDefinition for a switch, a free value or a fixed set of
 * choices, and buildHeadlessArgParser registers the results in turn. The credential builders and
 * the runner look options up again by name as plain strings, so renaming one here means renaming
 * it there too; the compiler will not notice a mismatch.
 */
#include "cli/headless_options.h"

namespace kestrany::cli {

namespace {

OptionDefinition flag(const char* name, const char* help, const char* abbreviation = "") {
    OptionDefinition option;
    option.name = QString::fromLatin1(name);
    option.abbreviation = QString::fromLatin1(abbreviation);
    option.kind = OptionKind::flag;
    option.help = QString::fromUtf8(help);
    return option;
}

// Sets no default, so a default mentioned in the help text is only words here; the code that reads
// the option has to deal with its absence.
OptionDefinition value(const char* name, const char* valueHelp, const char* help) {
    OptionDefinition option;
    option.name = QString::fromLatin1(name);
    option.kind = OptionKind::single;
    option.valueHelp = QString::fromLatin1(valueHelp);
    option.help = QString::fromUtf8(help);
    return option;
}

OptionDefinition choice(const char* name, const char* abbreviation, const char* help,
                        const char* defaultValue, QList<QPair<QString, QString>> allowedHelp) {
    OptionDefinition option;
    option.name = QString::fromLatin1(name);
    option.abbreviation = QString::fromLatin1(abbreviation);
    option.kind = OptionKind::single;
    option.help = QString::fromUtf8(help);
    option.defaultsTo = QString::fromLatin1(defaultValue);
    // The accepted values are taken from the help pairs, so the two lists cannot drift apart:
    // "format" gets unified, json and summary. This has to run before the move below, which gives
    // the pairs away. Nothing here checks that the default is among them.
    for (const auto& [v, h] : allowedHelp)
        option.allowed.append(v);
    option.allowedHelp = std::move(allowedHelp);
    return option;
}

} // namespace

void addAuthHeaderOption(ArgParser& parser) {
    OptionDefinition option;
    option.name = QStringLiteral("auth-header");
    // Repeated uses are gathered into the list that headerCredentialFromArgs turns into headers.
    option.kind = OptionKind::multiple;
    option.valueHelp = QStringLiteral("Header: Value");
    option.help = QStringLiteral("HTTP header for remote (http/https) paths, e.g.\n"
                                 "--auth-header \"Authorization: Bearer <token>\". Repeatable.");
    option.splitCommas = true;
    parser.addOption(std::move(option));
}

ArgParser buildHeadlessArgParser() {
    ArgParser parser;
    // Declared so that the switch itself is a known option when the arguments are parsed. It is
    // marked hidden and has no help text, since the usage lines already show it.
    OptionDefinition headless = flag("headless", "");
    headless.hidden = true;
    parser.addOption(headless);
    parser.addOption(flag("help", "Print this help message.", "h"));
    // Without this switch a finished comparison returns 0 even when the sides differ. Errors
    // return 2 either way.
    parser.addOption(flag("exit-code", "Exit 0 = identical, 1 = different, 2 = error."));
    // The runner tests for "json" and "summary" and treats any other value as unified, so a format
    // added only here would be accepted and then print a patch.
    parser.addOption(choice(
        "format", "f", "Output format.", "unified",
        {{QStringLiteral("unified"), QStringLiteral("Standard unified diff output (default).")},
         {QStringLiteral("json"), QStringLiteral("JSON array of diff objects.")},
         {QStringLiteral("summary"), QStringLiteral("Single-line counts (+N -N ~N =N).")}}));
    // algorithmFromName in the runner maps these names, and a name it does not know becomes Myers.
    // The default is also repeated where runCompare reads the option, so change both together. The
    // semantic choice takes effect only when one of the two paths has a supported language.
    parser.addOption(choice(
        "algo", "", "Diff algorithm (text files only).", "histogram",
        {{QStringLiteral("myers"), QStringLiteral("Myers O(ND).")},
         {QStringLiteral("patience"), QStringLiteral("Patience diff.")},
         {QStringLiteral("histogram"), QStringLiteral("Histogram diff (default).")},
         {QStringLiteral("semantic"),
          QStringLiteral("AST-based semantic diff (falls back to Myers if unsupported).")}}));
    // The four ignore switches are independent and can be combined; runCompare copies them into
    // separate DiffOptions fields. The one for line endings already acts while the files are
    // decoded.
    parser.addOption(flag("ignore-case", "Ignore case differences."));
    parser.addOption(flag("ignore-whitespace", "Ignore all whitespace differences."));
    parser.addOption(flag("ignore-trailing-whitespace", "Ignore trailing whitespace."));
    parser.addOption(flag("ignore-line-endings", "Normalise CR/LF line endings."));
    addAuthHeaderOption(parser);
    parser.addOption(
        value("ssh-password", "password", "Password for ssh:// / scp:// remote paths."));
    parser.addOption(value("ssh-key", "path",
                           "Path to an OpenSSH ed25519 or RSA private key for ssh/scp paths."));
    parser.addOption(
        value("ssh-passphrase", "passphrase", "Passphrase for an encrypted --ssh-key (if any)."));
    // Changes only the policy for unknown hosts, from refuse to trustOnFirstUse; the known_hosts
    // entries are loaded in both cases.
    parser.addOption(flag("accept-new-host-key",
                          "Trust an SSH host key that known_hosts does not list, for this run "
                          "only (default: refuse unknown hosts)."));
    parser.addOption(value("aws-access-key", "key-id", "AWS access key ID for s3:// paths."));
    parser.addOption(value("aws-secret-key", "secret", "AWS secret access key for s3:// paths."));
    // The default region must not be set on the option itself. awsCredentialFromArgs takes a
    // non-empty region as a request for the default credential chain, so a preset one would end
    // the unsigned reading of public buckets when no keys exist.
    parser.addOption(
        value("aws-region", "region", "AWS region for s3:// paths (default: us-east-1)."));
    parser.addOption(value("aws-endpoint", "url",
                           "Custom S3-compatible endpoint (MinIO/R2/Wasabi) for s3:// paths."));
    parser.addOption(
        value("azure-account", "account", "Azure storage account name for az:// paths."));
    parser.addOption(
        value("azure-key", "base64-key", "Azure storage account shared key for az:// paths."));
    parser.addOption(value("azure-sas", "token", "Azure SAS token for az:// paths."));
    parser.addOption(value("gcs-token", "token", "GCS OAuth bearer token for gs:// paths."));
    parser.addOption(
        value("ftp-user", "user", "Username for ftp:// / ftps:// paths (default: anonymous)."));
    parser.addOption(value("ftp-password", "password", "Password for ftp:// / ftps:// paths."));
    return parser;
}

// The option list comes from the parser passed in, so it shows what has been registered by the
// time of the call.
QString headlessUsageText(const ArgParser& parser) {
    return QStringLiteral("Kestrany - headless diff tool\n"
                          "\n"
                          "Usage:  kestrany --headless compare <left> <right> [options]\n"
                          "        kestrany --headless --help\n"
                          "\n"
                          "Commands:\n"
                          "  compare   Compare two files or directories.\n"
                          "\n"
                          "Options:\n") +
           parser.usage();
}

// Does not flush; runHeadless flushes the stream at the end. On a usage error the message goes to
// the error stream and is flushed before this text is written.
void printHeadlessUsage(const ArgParser& parser, QTextStream& out) {
    out << headlessUsageText(parser);
}

} // namespace kestrany::cli
