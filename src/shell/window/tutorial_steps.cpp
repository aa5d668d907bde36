/*
 * Builds the content of the tour and carries out its moves forwards and back, with a sample
 * comparison opened and closed along the way. A move looks at the current step in the settings,
 * does the sample work tied to it and changes the step last. Opening the sample copies two
 * built-in texts to real files, because the new tab is given paths. No handle to that tab is kept;
 * it is found again by its title alone.
 */
#include "shell/window/tutorial_steps.h"

#include "base/runtime_dir.h"
#include "model/app_settings.h"
#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "shell/window/external_open.h"
#include "shell/window/home_toolbar.h"
#include "ui/l10n/app_localizations.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace kestrany {

namespace {

// The step numbers whose handlers do more than move the step.
constexpr int kStepBeforeSample = 1;  // Next opens the sample
constexpr int kStepShowingSample = 2; // Back closes it
constexpr int kStepLeavingSample = 3; // Next closes it

bool stillShown(const TutorialContext& context) {
    return !context.stillShown || context.stillShown();
}

std::optional<QByteArray> readAsset(const QString& path) {
    // An empty asset gives an empty array, not none, so only a failed open counts as unreadable.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The tutorial folder inside the private runtime folder, created 0700 like
// the folder around it; an existing entry must be a real directory.
std::optional<QString> tutorialFolder(const TutorialContext& context) {
    const std::optional<QString> runtime =
        context.runtimeFolder ? context.runtimeFolder() : runtimeFolder();
    if (!runtime)
        return std::nullopt;
    const QString folder = *runtime + QLatin1Char('/') + QLatin1String(kTutorialFolderName);
    const QByteArray encoded = QFile::encodeName(folder);
    // A folder left by an earlier run fails with EEXIST and goes on to the check below; any other
    // error ends here.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat st {};
    // lstat does not follow symbolic links, so a link is refused even when it points to a
    // directory.
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return folder;
}

} // namespace

// Not translated, so the tab is still found after a language change while the sample is open.
QString tutorialSampleTitle() {
    return QStringLiteral("Sample");
}

QList<TutorialStep> buildTutorialSteps(const AppLocalizations& texts, const QString& filesLabel,
                                       const QString& foldersLabel, const TutorialTargets& targets,
                                       std::function<void()> openDocs) {
    if (!openDocs)
        openDocs = [] { openExternal(documentationUrl()); };
    // A step's number is its place in this list: welcome is 0, opening a comparison 1, reading the
    // diff 2, jumping 3, directories 4. The kStep constants rely on this order, so inserting or
    // moving a step means changing them too.
    QList<TutorialStep> steps;
    steps.append({texts.tourWelcomeTitle(), texts.tourWelcomeBody(), {}, std::nullopt, {}});
    steps.append({texts.tourOpenComparisonTitle(),
                  texts.tourOpenComparisonBody(filesLabel),
                  targets.filesButton,
                  std::nullopt,
                  {}});
    steps.append({texts.tourReadingDiffTitle(),
                  texts.tourReadingDiffBody(),
                  targets.contentArea,
                  std::nullopt,
                  {}});
    steps.append({texts.tourJumpChangesTitle(),
                  texts.tourJumpChangesBody(),
                  targets.activeTextPage,
                  std::nullopt,
                  {}});
    steps.append({texts.tourCompareDirectoriesTitle(),
                  texts.tourCompareDirectoriesBody(foldersLabel) + QLatin1String("\n\n") +
                      texts.moreFormatsBlurb(),
                  targets.foldersButton, texts.readTheDocs(), std::move(openDocs)});
    return steps;
}

bool openTutorialSample(TutorialContext& context) {
    const std::optional<QString> folder = tutorialFolder(context);
    if (!folder)
        return false;
    const QString before = *folder + QStringLiteral("/before.txt");
    const QString after = *folder + QStringLiteral("/after.txt");
    const std::optional<QByteArray> beforeText =
        readAsset(QStringLiteral(":/assets/tutorial/before.txt"));
    const std::optional<QByteArray> afterText =
        readAsset(QStringLiteral(":/assets/tutorial/after.txt"));
    // Both assets are read before either file is written, so a missing one leaves earlier sample
    // files as they were.
    if (!beforeText || !afterText)
        return false;
    if (!writeRuntimeFile(before, *beforeText) || !writeRuntimeFile(after, *afterText))
        return false;
    if (!stillShown(context))
        return false;
    context.state.newTab(ComparisonType::file, tutorialSampleTitle(), before, after);
    return true;
}

bool closeSampleTab(ComparisonTabs& tabs) {
    const QList<ComparisonTab>& all = tabs.tabs();
    for (int i = 0; i < all.size(); ++i) {
        if (all[i].title == tutorialSampleTitle()) {
            tabs.closeTab(i);
            // Leaves at once, since closing a tab can shift the indexes the loop runs on.
            return true;
        }
    }
    return false;
}

void tutorialNext(TutorialContext& context) {
    const std::optional<int> step = context.settings.tutorialStep();
    // Without a running step the optional equals neither number, so the tabs stay untouched. The
    // result of opening is ignored: a failed sample does not hold up the tour.
    if (step == kStepBeforeSample)
        openTutorialSample(context);
    else if (step == kStepLeavingSample)
        closeSampleTab(context.tabs);
    if (stillShown(context))
        context.settings.nextTutorialStep();
}

void tutorialBack(TutorialContext& context) {
    if (context.settings.tutorialStep() == kStepShowingSample)
        closeSampleTab(context.tabs);
    context.settings.previousTutorialStep();
}

} // namespace kestrany
