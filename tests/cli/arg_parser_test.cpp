/*
 * Checks the headless command line: how an argument list becomes options and positional values,
 * and the usage text made from the same parser. A bad argument throws ArgParseError, whose message
 * quotes the option as typed, while good ones are read back from ParsedArgs by option name or as
 * the positional list. Each test builds a parser of its own, so nothing carries over.
 */
#include "cli/headless_options.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kestrany::cli {
namespace {

// Gives the error text, or a marker when parsing succeeds, so an unexpected success shows up as an
// ordinary mismatch.
QString parseFailure(const QStringList& args) {
    try {
        buildHeadlessArgParser().parse(args);
    } catch (const ArgParseError& e) {
        return e.message();
    }
    return QStringLiteral("<parsed>");
}

TEST(HeadlessArgParser, ReportsEachKindOfBadArgumentWithTheOptionAsTyped) {
    struct Case {
        QStringList args;
        const char* message;
    };
    // Similar forms follow different rules. A long option drops the equals sign, so "--format=xml"
    // complains about "xml", but a short one takes everything behind its letter, so "-f=json"
    // complains about "=json". Letters grouped behind one dash are read from the left: "-hf" gets
    // past h and fails at f, which needs a value.
    const Case cases[] = {
        {{u"--foo"_qs}, R"(Could not find an option named "--foo".)"},
        {{u"--no-foo"_qs}, R"(Could not find an option named "--no-foo".)"},
        {{u"--no-ignore-case"_qs}, R"(Cannot negate option "--no-ignore-case".)"},
        {{u"--no-format"_qs}, R"(Cannot negate non-flag option "--no-format".)"},
        {{u"--help=yes"_qs}, R"(Flag option "--help" should not be given a value.)"},
        {{u"compare"_qs, u"a"_qs, u"b"_qs, u"--format"_qs}, R"(Missing argument for "--format".)"},
        {{u"-f"_qs}, R"(Missing argument for "-f".)"},
        {{u"--format"_qs, u"xml"_qs}, R"("xml" is not an allowed value for option "--format".)"},
        {{u"-f"_qs, u"xml"_qs}, R"("xml" is not an allowed value for option "-f".)"},
        {{u"--format=xml"_qs}, R"("xml" is not an allowed value for option "--format".)"},
        {{u"-f=json"_qs}, R"("=json" is not an allowed value for option "-f".)"},
        {{u"--algo"_qs, u"fast"_qs}, R"("fast" is not an allowed value for option "--algo".)"},
        {{u"-x"_qs}, R"(Could not find an option or flag "-x".)"},
        {{u"-xy"_qs}, R"(Could not find an option with short name "-x".)"},
        {{u"-hx"_qs}, R"(Could not find an option with short name "-x".)"},
        {{u"-h=1"_qs}, R"(Option "-h" is a flag and cannot handle value "=1".)"},
        {{u"-hf"_qs}, R"(Option "-f" must be a flag to be in a collapsed "-".)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseFailure(c.args), QString::fromUtf8(c.message))
            << c.args.join(u' ').toStdString();
}

TEST(HeadlessArgParser, AcceptsOptionsAnywhereAndTheirAttachedForms) {
    // Options may stand before, between and after the positional values. The bare "--" ends them
    // and is itself dropped, which lets "-x" through although the parser knows no such option.
    const ParsedArgs parsed = buildHeadlessArgParser().parse(
        {u"--headless"_qs, u"compare"_qs, u"a"_qs, u"-fjson"_qs, u"b"_qs, u"--algo=patience"_qs,
         u"--exit-code"_qs, u"--format"_qs, u"summary"_qs, u"--"_qs, u"-x"_qs, u"--help"_qs});
    EXPECT_EQ(parsed.positional(),
              (QStringList{u"compare"_qs, u"a"_qs, u"b"_qs, u"-x"_qs, u"--help"_qs}));
    EXPECT_EQ(parsed.value(u"format"_qs), u"summary"_qs); // the last value wins
    EXPECT_EQ(parsed.value(u"algo"_qs), u"patience"_qs);
    EXPECT_TRUE(parsed.flag(u"exit-code"_qs));
    EXPECT_FALSE(parsed.flag(u"help"_qs)); // after "--" it is a path
}

TEST(HeadlessArgParser, DefaultsAndSingleDashArePositional) {
    // A lone dash carries no option letter, so it is kept as a positional value, and the option
    // behind it is still read.
    const ParsedArgs parsed = buildHeadlessArgParser().parse({u"-"_qs, u"-fjson"_qs});
    EXPECT_EQ(parsed.positional(), QStringList{u"-"_qs});
    EXPECT_EQ(parsed.value(u"format"_qs), u"json"_qs);
    const ParsedArgs defaults = buildHeadlessArgParser().parse({});
    EXPECT_EQ(defaults.value(u"format"_qs), u"unified"_qs);
    EXPECT_EQ(defaults.value(u"algo"_qs), u"histogram"_qs);
    // An option without a default is absent, which callers can tell from an empty value.
    EXPECT_EQ(defaults.value(u"ssh-key"_qs), std::nullopt);
}

TEST(HeadlessArgParser, AuthHeaderValuesSplitAtCommasAndGatherInOrder) {
    // Each occurrence is split at commas and its pieces are appended untrimmed, so the first one
    // yields "Accept: a" and " b" with its leading blank.
    const ParsedArgs parsed = buildHeadlessArgParser().parse(
        {u"--auth-header"_qs, u"Accept: a, b"_qs, u"--auth-header=X-A: 1"_qs});
    EXPECT_EQ(parsed.values(u"auth-header"_qs),
              (QStringList{u"Accept: a"_qs, u" b"_qs, u"X-A: 1"_qs}));
}

TEST(HeadlessUsage, MatchesTheDocumentedTextCharacterForCharacter) {
    QFile golden(QStringLiteral(KESTRANY_CLI_GOLDEN_DIR "/usage.txt"));
    // The test stops here if the file cannot be opened, since the comparison would otherwise run
    // against an empty text.
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(golden.readAll());
    const QString usage = headlessUsageText(buildHeadlessArgParser());
    EXPECT_EQ(usage, expected);
    // These checks do not depend on the golden file, so replacing it cannot let the unwanted forms
    // in.
    EXPECT_FALSE(usage.contains(u"--[no-]"_qs));
    EXPECT_FALSE(usage.contains(u"(defaults to"_qs));
    EXPECT_FALSE(usage.contains(u"--headless "_qs + u" "_qs)); // the hidden flag is not listed
}

} // namespace
} // namespace kestrany::cli
