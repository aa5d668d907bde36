#pragma once

// The onboarding tour's content and its step handlers: the five steps the home
// screen shows, and what Next and Back do on the way (opening and closing the
// sample comparison). The overlay that shows the steps is in tutorial_overlay.h.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace kestrany {

class AppLocalizations;
class AppSettings;
class AppState;
class ComparisonTabs;

// What a step lights up: looked up anew on every build of the overlay, since
// the widget may not exist yet (the sample's text page) or may be replaced.
// An empty getter, or one that gives null, means the step points at nothing.
using TutorialTarget = std::function<QWidget*()>;

struct TutorialStep {
    QString title;
    QString body;
    TutorialTarget target;
    // A link under the body; shown only with a label.
    std::optional<QString> actionLabel;
    std::function<void()> action;
};

// The widgets the steps point at, as getters (the active page changes with the
// tabs).
struct TutorialTargets {
    TutorialTarget filesButton;
    TutorialTarget contentArea;
    TutorialTarget activeTextPage;
    TutorialTarget foldersButton;
};

// The title every sample tab carries; closeSampleTab looks for it.
QString tutorialSampleTitle();

// The five steps in the language of texts. filesLabel and foldersLabel are the
// labels the toolbar's two buttons show. The last step's link runs openDocs; by
// default it opens the online documentation with the system's opener.
QList<TutorialStep> buildTutorialSteps(const AppLocalizations& texts, const QString& filesLabel,
                                       const QString& foldersLabel, const TutorialTargets& targets,
                                       std::function<void()> openDocs = {});

// What the step handlers act on. None of it is owned.
struct TutorialContext {
    AppSettings& settings;
    AppState& state;      // opens the sample tab
    ComparisonTabs& tabs; // closes it
    // Whether the home screen is still shown; checked before the sample tab is
    // opened and before the step advances. Empty means always.
    std::function<bool()> stillShown;
    // The private folder the sample files go to; none means no sample. Empty
    // means the program's runtime folder.
    std::function<std::optional<QString>()> runtimeFolder;
};

// The folder inside the runtime folder that holds the two sample files.
inline constexpr const char* kTutorialFolderName = "kestrany_tutorial";

// Writes "before.txt" and "after.txt" into the tutorial folder (replacing
// them) and, while the home screen is shown, opens them as a file tab titled
// "Sample". Any failure on the way (no runtime folder, unreadable asset,
// unwritable file) ends it silently without a tab. Returns whether a tab opened.
bool openTutorialSample(TutorialContext& context);

// Closes the first tab titled "Sample", without asking about unsaved edits.
// Returns whether a tab was closed.
bool closeSampleTab(ComparisonTabs& tabs);

// The overlay's Next: on step 1 opens the sample first, on step 3 closes it;
// then, while the home screen is shown, advances (from step 4 this ends the
// tour and stores it as completed).
void tutorialNext(TutorialContext& context);

// The overlay's Back: leaving step 2 downwards closes the sample; then one
// step back (nothing at step 0).
void tutorialBack(TutorialContext& context);

} // namespace kestrany
