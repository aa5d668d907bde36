/*
 * Checks the translated texts as one body instead of message by message. catalogueMessages
 * describes the messages, invokeMessage calls one by its index on a given language, and the
 * helpers below build arguments that are easy to find again in the result. With these, the tests
 * loop over languages and messages to check that texts exist, placeholders are filled,
 * translations differ from English and language conventions hold. The remaining tests pin exact
 * sentences and the lookup of a catalogue by locale tag. An index means the same message in each
 * language, which is what makes the comparisons with English possible.
 */
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/catalogue_index.h"
#include "ui/l10n/locale_resolution.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace kestrany {
namespace {

using l10n::catalogueMessages;
using l10n::invokeMessage;
using l10n::MessageInfo;

// Builds new catalogues in the order of supportedLanguageCodes, on which the test of the order and
// classes relies when it indexes the result. The caller owns them; in a range-for over the
// returned vector they live until the loop ends.
std::vector<std::unique_ptr<AppLocalizations>> allLanguages() {
    std::vector<std::unique_ptr<AppLocalizations>> result;
    for (const QString& code : supportedLanguageCodes())
        result.push_back(lookupAppLocalizations(code));
    return result;
}

const AppLocalizations& english() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and the loops don't create the English catalogue again for each message.
    static const std::unique_ptr<AppLocalizations> en = lookupAppLocalizations(u"en");
    return *en;
}

// A text argument that occurs nowhere in the catalogue.
QString textSentinel(const QString& name) {
    // The placeholder's name goes inside the brackets, so two text arguments of one message differ
    // and a swapped or doubled one can be told apart.
    return u"\u27E6"_s + name + u"\u27E7"_s;
}

// Counts whose digits no catalogue text holds; below 1000 so that a compact
// count is written in plain digits too, and never 0 or 1 so that a plural
// message shows its other form, the one that must hold every placeholder.
qint64 countSentinel(std::size_t placeholderIndex) {
    // Index 0 gives 731, index 1 gives 831 and index 2 gives 931. Index 3 would give 1031 and
    // leave the range of plain digits, so the scheme holds for integer placeholders among the
    // first three.
    return 731 + 100 * qint64(placeholderIndex);
}

// Arguments stand in the order of message.placeholders, integers as qint64 and the rest as
// QString. A message without placeholders gets an empty list. The values depend just on index and
// name, so a test can compute them again to search for them.
QVariantList sentinelArgs(const MessageInfo& message) {
    QVariantList args;
    for (std::size_t i = 0; i < message.placeholders.size(); ++i) {
        const l10n::PlaceholderInfo& p = message.placeholders[i];
        if (p.isInteger)
            args.append(QVariant::fromValue(countSentinel(i)));
        else
            args.append(textSentinel(p.name));
    }
    return args;
}

// The argument list for a plural message when a test picks the count itself instead of using a
// sentinel.
QVariantList countArgs(qint64 count) {
    return {QVariant::fromValue(count)};
}

TEST(CatalogueTest, SevenLanguagesInTheirOrderEachWithItsOwnClass) {
    const auto languages = allLanguages();
    // Fatal on purpose: the code below indexes the vector up to 6, which a shorter list would not
    // allow.
    ASSERT_EQ(languages.size(), 7u);
    const QStringList expected = {u"de"_s, u"en"_s, u"es"_s, u"fr"_s, u"ja"_s, u"pt"_s, u"zh"_s};
    for (std::size_t i = 0; i < languages.size(); ++i)
        EXPECT_EQ(languages[i]->localeName(), expected[qsizetype(i)]);
    // A right locale name could still come from the wrong class, so the dynamic type is checked
    // too. The pointer form of the cast gives null on a mismatch, which is reported as a failure
    // instead of throwing.
    EXPECT_NE(dynamic_cast<const AppLocalizationsDe*>(languages[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<const AppLocalizationsEn*>(languages[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<const AppLocalizationsEs*>(languages[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<const AppLocalizationsFr*>(languages[3].get()), nullptr);
    EXPECT_NE(dynamic_cast<const AppLocalizationsJa*>(languages[4].get()), nullptr);
    EXPECT_NE(dynamic_cast<const AppLocalizationsPt*>(languages[5].get()), nullptr);
    EXPECT_NE(dynamic_cast<const AppLocalizationsZh*>(languages[6].get()), nullptr);
}

TEST(CatalogueTest, EveryMessageHasATextInEveryLanguageForEveryCount) {
    const auto& messages = catalogueMessages();
    // An empty or truncated catalogue would let the loops below pass without checking much.
    ASSERT_GT(messages.size(), 400u);
    for (const auto& l : allLanguages()) {
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const MessageInfo& m = messages[i];
            if (m.plural) {
                // 0 and 1 reach the zero and one forms where a language has them; 2 and 731 reach
                // the other form. One count alone could leave an empty form unseen.
                for (const qint64 count : {qint64(0), qint64(1), qint64(2), qint64(731)})
                    EXPECT_FALSE(invokeMessage(*l, i, countArgs(count)).trimmed().isEmpty())
                        << qPrintable(l->localeName()) << " " << qPrintable(m.key) << " " << count;
            } else {
                // Trimming makes a text of blanks count as missing.
                EXPECT_FALSE(invokeMessage(*l, i, sentinelArgs(m)).trimmed().isEmpty())
                    << qPrintable(l->localeName()) << " " << qPrintable(m.key);
            }
        }
    }
}

TEST(CatalogueTest, EveryLanguageUsesExactlyThePlaceholdersOfItsKey) {
    const auto& messages = catalogueMessages();
    // Matches a placeholder left in braces, such as {name} or {}, which means that no argument was
    // put in its place.
    static const QRegularExpression anyPlaceholder(u"\\{[A-Za-z0-9 ]*\\}"_s);
    for (const auto& l : allLanguages()) {
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const MessageInfo& m = messages[i];
            const QString text = invokeMessage(*l, i, sentinelArgs(m));
            // Captures by reference and builds the text when called. The streamed part of a failed
            // check is evaluated on failure only, so passing messages cost no string building.
            const auto where = [&] { return l->localeName() + u' ' + m.key + u": "_s + text; };
            EXPECT_FALSE(anyPlaceholder.match(text).hasMatch()) << qPrintable(where());
            for (std::size_t p = 0; p < m.placeholders.size(); ++p) {
                const QString inserted = m.placeholders[p].isInteger
                                             ? QString::number(countSentinel(p))
                                             : textSentinel(m.placeholders[p].name);
                // Exactly one: 0 means that the translation lost the placeholder, 2 that it
                // repeats it.
                EXPECT_EQ(text.count(inserted), 1) << qPrintable(where());
            }
            // Such a message was called without arguments, so a sentinel bracket could come from
            // the catalogue text alone and would spoil the search in other messages.
            if (m.placeholders.empty()) {
                EXPECT_FALSE(text.contains(u'\u27E6')) << qPrintable(where());
            }
        }
    }
}

TEST(CatalogueTest, ConstantTextsAreTranslatedNotCopiedFromEnglish) {
    // Product terms ("OK", "Token", "Commits") may stay as they are; a language
    // whose texts mostly equal the English ones has lost its translations.
    const auto& messages = catalogueMessages();
    for (const auto& l : allLanguages()) {
        if (l->localeName() == u"en")
            continue;
        int constants = 0;
        int sameAsEnglish = 0;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // Texts with placeholders are left out, as are those marked as equal everywhere, which
            // would count against the language by design.
            if (!messages[i].placeholders.empty() || messages[i].sameInEveryLanguage)
                continue;
            ++constants;
            if (invokeMessage(*l, i, {}) == invokeMessage(english(), i, {}))
                ++sameAsEnglish;
        }
        // Fewer than one text in ten may equal the English one: of 200 constants, 19 pass and 20
        // fail. Multiplying avoids the rounding of an integer division. With no constants at all
        // the check fails too, since 0 is not less than 0.
        EXPECT_LT(sameAsEnglish * 10, constants) << qPrintable(l->localeName());
    }
}

TEST(CatalogueTest, UntranslatedMessagesReturnTheEnglishTextInEveryLanguage) {
    const auto& messages = catalogueMessages();
    int marked = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (!messages[i].sameInEveryLanguage)
            continue;
        ++marked;
        for (const auto& l : allLanguages())
            EXPECT_EQ(invokeMessage(*l, i, {}), invokeMessage(english(), i, {}))
                << qPrintable(l->localeName() + u' ' + messages[i].key);
    }
    // Three algorithm names, nine entity kinds and the tour's "Back".
    EXPECT_EQ(marked, 13);
    for (const auto& l : allLanguages()) {
        EXPECT_EQ(l->algorithmMyers(), u"Myers"_s);
        EXPECT_EQ(l->entityKindFn(), u"fn"_s);
        EXPECT_EQ(l->tourBack(), u"Back"_s);
        EXPECT_EQ(l->changedCountShort(5), u"~5"_s);
        // Comparing two truth values checks both directions: the badge must read "ALGO" outside
        // Japanese and Chinese, and must not read so in these two.
        const bool cjk = l->localeName() == u"ja" || l->localeName() == u"zh";
        EXPECT_EQ(l->algorithmBadge() == u"ALGO"_s, !cjk) << qPrintable(l->localeName());
    }
}

// Conventions that every text of a language follows, checked over the whole
// catalogue with the other form of plural messages.
TEST(CatalogueTest, TextsFollowTheConventionsOfTheirLanguage) {
    const auto& messages = catalogueMessages();
    // Whole words, in upper or lower case, that the Portuguese texts avoid; the catalogue writes
    // "separador" for a tab and "Eliminar" for delete.
    static const QRegularExpression brazilian(
        u"(?i)\\b(usuário|senha|salvar|excluir|tela|aba|abas|arquivo de texto)\\b"_s);
    // Finds a colon or question mark directly after something other than a blank, a no-break space
    // or a narrow no-break space. "Erreur : x" passes and "Erreur: x" fails. The closing bracket
    // of a text sentinel counts as such a character, so a mark set tight against a placeholder is
    // found as well.
    static const QRegularExpression frenchTightPunctuation(u"[^ \u00A0\u202F][:?]"_s);
    for (const auto& l : allLanguages()) {
        const QString lang = l->localeName();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const MessageInfo& m = messages[i];
            const QVariantList args = sentinelArgs(m);
            const QString text = invokeMessage(*l, i, args);
            // English gets the same arguments, so a difference between the two texts comes from
            // the catalogue and not from what was inserted.
            const QString en = invokeMessage(english(), i, args);
            const QString where = lang + u' ' + m.key + u": "_s + text;
            EXPECT_EQ(text.count(u'\n'), en.count(u'\n')) << qPrintable(where);
            // Checked in one direction: where the English text has the name, the translation must
            // keep it.
            if (en.contains(u"Kestrany"_s)) {
                EXPECT_TRUE(text.contains(u"Kestrany"_s)) << qPrintable(where);
            }
            // Three dots are allowed where English has them too. A translation may drop them, but
            // not add them.
            if (text.contains(u"..."_s)) {
                EXPECT_TRUE(en.contains(u"..."_s)) << qPrintable(where);
            }
            // These languages use full-width parentheses, as in "未找到（404）". The sentinels hold no
            // ASCII ones, so a match comes from the translation.
            if (lang == u"ja" || lang == u"zh") {
                EXPECT_FALSE(text.contains(u'(') || text.contains(u')')) << qPrintable(where);
            }
            if (lang == u"fr") {
                EXPECT_FALSE(frenchTightPunctuation.match(text).hasMatch()) << qPrintable(where);
            }
            if (lang == u"pt") {
                EXPECT_FALSE(brazilian.match(text).hasMatch()) << qPrintable(where);
            }
        }
    }
}

// One expected sentence. The message is a callable that receives the catalogue, so rows can call
// methods with different names and argument types in one table.
struct FormattedCase {
    const char* lang;
    std::function<QString(const AppLocalizations&)> message;
    QString expected;
};

TEST(CatalogueTest, MessagesWithArgumentsComposeThePiecesOfTheirLanguage) {
    // Declared before the table because some of its callables capture it by reference, and it must
    // outlive the loop that runs them.
    const QString name = u"notes.txt"_s;
    // Results are compared character by character, including the blanks around the dot in
    // binaryDiffSummary: two on both sides in English, one on both in German, two before and one
    // after in Spanish. copyItemsToLeft and deleteItems have no separate form for one, so a count
    // of 1 still gives "1 items".
    const std::vector<FormattedCase> cases = {
        {"en", [](const AppLocalizations& l) { return l.errorWithDetail(u"disk full"_s); },
         u"Error: disk full"_s},
        {"fr", [](const AppLocalizations& l) { return l.errorWithDetail(u"disque plein"_s); },
         u"Erreur : disque plein"_s},
        {"fr", [&](const AppLocalizations& l) { return l.confirmDeleteNamed(name); },
         u"Êtes-vous sûr de vouloir supprimer « notes.txt » ?"_s},
        {"ja", [&](const AppLocalizations& l) { return l.compareWithNamed(name); },
         u"「notes.txt」と比較"_s},
        {"ja", [](const AppLocalizations& l) { return l.tourOpenComparisonBody(u"[比較]"_s); },
         u"[比較]をクリックして2つのテキストファイルを比較するか、ウィンドウに直接ドラッグ＆ドロップしてください。"_s},
        {"zh", [](const AppLocalizations& l) { return l.tourCompareDirectoriesBody(u"[目录]"_s); },
         u"点击[目录]比较整个目录树。使用工具栏中的帮助按钮随时重播此导览。"_s},
        {"en", [](const AppLocalizations& l) { return l.matchPosition(3, 10); }, u"3 of 10"_s},
        {"de", [](const AppLocalizations& l) { return l.matchPosition(3, 10); }, u"3 von 10"_s},
        {"ja", [](const AppLocalizations& l) { return l.matchPosition(3, 10); }, u"3 / 10"_s},
        {"en", [](const AppLocalizations& l) { return l.binaryDiffSummary(4096, 12); },
         u"4096 bytes  ·  12 differing rows"_s},
        {"de", [](const AppLocalizations& l) { return l.binaryDiffSummary(4096, 12); },
         u"4096 Bytes · 12 abweichende Zeilen"_s},
        {"es", [](const AppLocalizations& l) { return l.binaryDiffSummary(4096, 12); },
         u"4096 bytes  · 12 filas diferentes"_s},
        // Whole numbers are plain digits: no grouping separator in any language.
        {"en", [](const AppLocalizations& l) { return l.unchangedLinesFolded(1234); },
         u"··· 1234 lines unchanged ···"_s},
        {"de", [](const AppLocalizations& l) { return l.unchangedLinesFolded(1234); },
         u"··· 1234 unveränderte Zeilen ···"_s},
        {"en", [](const AppLocalizations& l) { return l.removedCount(4); }, u"\u22124 removed"_s},
        {"en", [](const AppLocalizations& l) { return l.notFoundWithCode(404); },
         u"Not found (404)"_s},
        {"zh", [](const AppLocalizations& l) { return l.notFoundWithCode(404); },
         u"未找到（404）"_s},
        {"ja", [](const AppLocalizations& l) { return l.notFoundWithCode(404); },
         u"見つかりません（404）"_s},
        {"en", [](const AppLocalizations& l) { return l.rightsNotice(2026); },
         u"© 2026 Kestrany. All rights reserved."_s},
        {"pt", [](const AppLocalizations& l) { return l.copyItemsToLeft(1); },
         u"Copiar 1 itens para a esquerda"_s},
        {"en", [](const AppLocalizations& l) { return l.deleteItems(1); }, u"Delete 1 items"_s},
        {"ja", [](const AppLocalizations& l) { return l.totalCount(8); }, u"合計 8"_s},
    };
    for (const FormattedCase& c : cases) {
        const auto l = lookupAppLocalizations(QString::fromLatin1(c.lang));
        EXPECT_EQ(c.message(*l), c.expected) << c.lang;
    }
}

TEST(CatalogueTest, LineBreaksAndTheEncodingWarningTailSurviveInEveryLanguage) {
    for (const auto& l : allLanguages()) {
        EXPECT_EQ(l->unsavedChangesQuestion().count(u'\n'), 1) << qPrintable(l->localeName());
        EXPECT_EQ(l->unsavedFilesAcrossTabs(3).count(u'\n'), 1) << qPrintable(l->localeName());
        const QString warning = l->nonStandardEncodingWarning();
        // The last blank line separates the warning from its final line. The result is -1 when
        // there is none and 0 when nothing stands before it; the next check rejects both, and it
        // is fatal because the position is used to cut the text.
        const qsizetype blank = warning.lastIndexOf(u"\n\n"_s);
        ASSERT_GT(blank, 0) << qPrintable(l->localeName());
        // Adding 2 skips the two line breaks themselves, so what remains must be a single line.
        EXPECT_FALSE(warning.mid(blank + 2).contains(u'\n'));
        EXPECT_TRUE(warning.endsWith(u':') || warning.endsWith(u'：')) << qPrintable(warning);
    }
    // Square brackets are literal text here, not a placeholder, so the word has to come through as
    // written.
    EXPECT_EQ(english().contextMenuDescription().count(u"[name]"_s), 1);
}

TEST(CatalogueTest, LookupMatchesTheLanguageCodeAndRejectsOthers) {
    EXPECT_EQ(lookupAppLocalizations(u"pt-BR")->localeName(), u"pt"_s);
    EXPECT_EQ(lookupAppLocalizations(u"zh_Hant_TW")->localeName(), u"zh"_s);
    EXPECT_EQ(lookupAppLocalizations(u"de")->compareTwoFiles(), u"Zwei Dateien vergleichen"_s);
    try {
        lookupAppLocalizations(u"it-IT");
        // Reached when the lookup returns instead of throwing.
        FAIL() << "an unsupported locale loaded";
    } catch (const std::invalid_argument& error) {
        const QString message = QString::fromStdString(error.what());
        // The message quotes the tag as it was asked for, region included, and not the shortened
        // "it". Just the beginning is compared, which leaves the advice after it free to change.
        EXPECT_TRUE(message.startsWith(
            u"AppLocalizations.delegate failed to load unsupported locale \"it-IT\". "_s))
            << qPrintable(message);
    }
    // An empty tag is an error here, whereas resolveAppLanguage answers with English when it finds
    // nothing. Callers should resolve first and look up the result.
    EXPECT_THROW(lookupAppLocalizations(u""), std::invalid_argument);
}

TEST(CatalogueTest, DelegateLoadsSupportedLanguagesAndNeverReloads) {
    const AppLocalizationsDelegate& delegate = AppLocalizations::delegate;
    EXPECT_TRUE(delegate.isSupported(u"fr-CA"));
    EXPECT_TRUE(delegate.isSupported(u"ja"));
    EXPECT_FALSE(delegate.isSupported(u"it"));
    EXPECT_FALSE(delegate.isSupported(u"iw")); // reads as Hebrew
    EXPECT_EQ(delegate.load(u"es-MX")->localeName(), u"es"_s);
    // A second delegate stands for the old one after a rebuild; the answer is no, so loaded texts
    // are kept.
    EXPECT_FALSE(delegate.shouldReload(AppLocalizationsDelegate()));
}

} // namespace
} // namespace kestrany
