/*
 * Checks which wording a message takes for a given count. The first test covers the rule by
 * itself: selectPluralForm picks a zero, one or other form from the count and from which forms the
 * message has. The later tests run real messages through expectPlural, which looks up the
 * catalogue of each row and compares whole sentences. They cover messages with and without a zero
 * form, languages without a one form, and fixed text around the part that changes.
 */
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/plural.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace kestrany {
namespace {

TEST(PluralTest, SelectionPrefersZeroThenOneThenOther) {
    // The two flags say whether the message has a zero and a one form of its own.
    struct Case {
        qint64 count;
        bool zero;
        bool one;
        PluralForm expected;
    };
    // A form is chosen when the count equals it exactly and the message has it; otherwise other is
    // used. So 0 without a zero form gives other, even if a one form exists. 11 and 21 give other
    // as well: the last digit plays no part, and neither does the sign, since -1 is not 1.
    const Case cases[] = {
        {0, true, true, PluralForm::zero},    {0, false, true, PluralForm::other},
        {0, false, false, PluralForm::other}, {1, true, true, PluralForm::one},
        {1, true, false, PluralForm::other},  {2, true, true, PluralForm::other},
        {-1, true, true, PluralForm::other},  {11, true, true, PluralForm::other},
        {21, true, true, PluralForm::other},  {100, true, true, PluralForm::other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selectPluralForm(c.count, c.zero, c.one), c.expected)
            << c.count << " zero=" << c.zero << " one=" << c.one;
}

// A sentence expected for one language and count; the message itself is passed to expectPlural
// once for the whole table.
struct PluralCase {
    const char* lang;
    qint64 count;
    QString expected;
};

// The callable receives both catalogue and count, so one table can cover several languages. The
// list refers to an array that lives until the end of the calling statement, which is long enough
// because the rows are used before the function returns. The name serves the failure text, as a
// callable can't be printed.
void expectPlural(const std::function<QString(const AppLocalizations&, qint64)>& message,
                  std::initializer_list<PluralCase> cases, const char* name) {
    for (const PluralCase& c : cases) {
        // The catalogue is created anew for each row, and an unsupported code in a row would throw
        // here instead of failing a comparison.
        const auto l = lookupAppLocalizations(QString::fromLatin1(c.lang));
        EXPECT_EQ(message(*l, c.count), c.expected) << name << " " << c.lang << " " << c.count;
    }
}

TEST(PluralTest, ZeroFormOfConflictsRemainingInEveryLanguage) {
    // The zero form replaces the whole phrase, so no digit appears in it. Languages without a one
    // form can still have a zero form: Japanese and Chinese do here, and from 1 on they use a
    // single pattern with the count filled in.
    expectPlural([](const AppLocalizations& l, qint64 n) { return l.conflictsRemaining(n); },
                 {
                     {"de", 0, u"Alle gelöst"_s},
                     {"en", 0, u"All resolved"_s},
                     {"es", 0, u"Todos resueltos"_s},
                     {"fr", 0, u"Tous résolus"_s},
                     {"ja", 0, u"すべて解決済み"_s},
                     {"pt", 0, u"Todos resolvidos"_s},
                     {"zh", 0, u"全部已解决"_s},
                     {"de", 1, u"1 Konflikt"_s},
                     {"en", 1, u"1 conflict"_s},
                     {"es", 1, u"1 conflicto"_s},
                     {"fr", 1, u"1 conflit"_s},
                     {"pt", 1, u"1 conflito"_s},
                     // No one form in Japanese and Chinese: the count is written.
                     {"ja", 1, u"1 件のコンフリクト"_s},
                     {"zh", 1, u"1 个冲突"_s},
                     {"en", 2, u"2 conflicts"_s},
                     {"fr", 2, u"2 conflits"_s},
                     {"zh", 5, u"5 个冲突"_s},
                 },
                 "conflictsRemaining");
}

TEST(PluralTest, NoZeroFormShowsTheOtherFormWithZero) {
    // With no zero form, 0 goes to other and is written as a digit. This holds for French too,
    // which gives "0 profils" in the plural: one is kept for a count of exactly 1, and no language
    // has a rule of its own.
    expectPlural([](const AppLocalizations& l, qint64 n) { return l.profilesImported(n); },
                 {
                     {"de", 0, u"0 Profile importiert"_s},
                     {"en", 0, u"0 profiles imported"_s},
                     {"es", 0, u"0 perfiles importados"_s},
                     {"fr", 0, u"0 profils importés"_s},
                     {"ja", 0, u"0 件のプロファイルをインポートしました"_s},
                     {"pt", 0, u"0 perfis importados"_s},
                     {"zh", 0, u"已导入 0 个配置文件"_s},
                     {"en", 1, u"1 profile imported"_s},
                     {"ja", 1, u"1 件のプロファイルをインポートしました"_s},
                 },
                 "profilesImported");
}

TEST(PluralTest, SecondsAndMinutesHaveAOneFormInEveryLanguage) {
    // In Japanese the wording for 1 and 30 is the same apart from the number, so there the choice
    // of form can't be seen in the text. The unit follows the digits without a blank in Japanese,
    // but with one in Chinese.
    expectPlural([](const AppLocalizations& l, qint64 n) { return l.secondsCount(n); },
                 {
                     {"de", 1, u"1 Sekunde"_s},
                     {"en", 1, u"1 second"_s},
                     {"es", 1, u"1 segundo"_s},
                     {"fr", 1, u"1 seconde"_s},
                     {"ja", 1, u"1秒"_s},
                     {"pt", 1, u"1 segundo"_s},
                     {"zh", 1, u"1 秒"_s},
                     {"ja", 30, u"30秒"_s},
                     {"en", 0, u"0 seconds"_s},
                     {"fr", 45, u"45 secondes"_s},
                 },
                 "secondsCount");
    // Minutes are a message of their own, so their forms are checked separately from those of the
    // seconds.
    expectPlural([](const AppLocalizations& l, qint64 n) { return l.minutesCount(n); },
                 {
                     {"zh", 1, u"1 分钟"_s},
                     {"zh", 5, u"5 分钟"_s},
                     {"ja", 1, u"1分"_s},
                     {"de", 2, u"2 Minuten"_s},
                     {"pt", 1, u"1 minuto"_s},
                 },
                 "minutesCount");
}

TEST(PluralTest, FixedTextAroundTheChosenFormDiffersByLanguage) {
    // The count and its noun change while the question around them stays the same. Where they
    // stand depends on the language: first in German and Japanese, inside the sentence in the
    // others. The French row also pins the blank before the question mark.
    expectPlural(
        [](const AppLocalizations& l, qint64 n) { return l.confirmPermanentDelete(n); },
        {
            {"de", 1,
             u"1 Element dauerhaft löschen? Dieser Vorgang kann nicht rückgängig gemacht werden."_s},
            {"en", 1, u"Permanently delete 1 item? This cannot be undone."_s},
            {"en", 4, u"Permanently delete 4 items? This cannot be undone."_s},
            {"es", 1, u"¿Eliminar permanentemente 1 elemento? Esta acción no se puede deshacer."_s},
            {"fr", 2, u"Supprimer définitivement 2 éléments ? Cette action est irréversible."_s},
            {"pt", 3, u"Eliminar permanentemente 3 itens? Esta ação não pode ser desfeita."_s},
            {"ja", 1, u"1 件のアイテムを完全に削除しますか？この操作は元に戻せません。"_s},
            {"zh", 2, u"永久删除 2 个项目？此操作无法撤销。"_s},
        },
        "confirmPermanentDelete");
    // In English the noun alone follows the count and the rest of the sentence is fixed, so rows 1
    // and 3 differ in "target" and "targets". The German row for 1 has its verbs in the singular,
    // "ist" and "wird".
    expectPlural([](const AppLocalizations& l, qint64 n) { return l.targetsWillBeOverwritten(n); },
                 {
                     {"en", 1, u"1 target already exist and will be overwritten."_s},
                     {"en", 3, u"3 targets already exist and will be overwritten."_s},
                     {"ja", 3, u"3 件のターゲットがすでに存在し、上書きされます。"_s},
                     {"zh", 3, u"3 个目标 已存在，将被覆盖。"_s},
                     {"de", 1, u"1 Ziel ist bereits vorhanden und wird überschrieben."_s},
                 },
                 "targetsWillBeOverwritten");
}

TEST(PluralTest, ModifiedRegionsIsPluralOnlyWhereTheLanguageHasForms) {
    // English writes "region(s)" for 1 and for 2, so its text changes in the number alone. German
    // inflects both adjective and noun, "geänderter Bereich" against "geänderte Bereiche", and
    // therefore needs two full forms.
    expectPlural([](const AppLocalizations& l, qint64 n) { return l.modifiedRegions(n); },
                 {
                     {"de", 1, u"1 geänderter Bereich"_s},
                     {"de", 2, u"2 geänderte Bereiche"_s},
                     {"en", 1, u"1 modified region(s)"_s},
                     {"en", 2, u"2 modified region(s)"_s},
                     {"es", 1, u"1 región modificada"_s},
                     {"fr", 3, u"3 régions modifiées"_s},
                     {"pt", 1, u"1 região modificada"_s},
                     {"ja", 1, u"1 箇所が変更されています"_s},
                     {"zh", 1, u"1 个修改区域"_s},
                 },
                 "modifiedRegions");
}

TEST(PluralTest, SessionTabsOneFormOnlyWhereTheLanguageHasIt) {
    // In English the verb changes along with the noun, "tab is" against "tabs are", so the form
    // has to span both. This message writes its count in compact form, but values as small as 1
    // and 3 still come out as plain digits.
    expectPlural([](const AppLocalizations& l, qint64 n) { return l.sessionTabsAvailable(n); },
                 {
                     {"de", 1, u"1 Tab aus Ihrer letzten Sitzung ist verfügbar."_s},
                     {"en", 1, u"1 tab from your last session is available."_s},
                     {"es", 1, u"1 pestaña de su última sesión está disponible."_s},
                     {"fr", 1, u"1 onglet de votre dernière session est disponible."_s},
                     {"pt", 1, u"1 separador da sua última sessão está disponível."_s},
                     {"ja", 1, u"前回のセッションから 1 個のタブが利用可能です。"_s},
                     {"zh", 1, u"上次会话中有 1 个标签页可以恢复。"_s},
                     {"en", 3, u"3 tabs from your last session are available."_s},
                 },
                 "sessionTabsAvailable");
}

} // namespace
} // namespace kestrany
