/*
 * Lists the app state's ignore profiles and turns clicks on the rows and buttons into calls on
 * that state. A row does not change itself: the state announces the change, followState compares
 * it with the copies kept from the last build, and rebuildList makes the rows anew when they
 * differ. Pickers, the delete question and the editor are reached through replaceable functions.
 * The standard ones run an event loop of their own, so the code after them checks whether the
 * section still exists before touching it.
 */
#include "views/settings/profiles_section.h"

#include "model/app_state.h"
#include "model/ignore_profiles.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/palette.h"
#include "ui/views/snack_bar.h"
#include "views/settings/elided_label.h"
#include "views/settings/profile_dialogs.h"
#include "views/settings/settings_screen.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrany {

namespace {

// In milliseconds. Both outcomes of an import use the first; a failed export uses the second.
constexpr int kImportMessageMs = 4000;
constexpr int kExportFailedMs = 3000;

// Label is the class to create, so a profile name can be an ElidedLabel while other texts stay
// plain QLabels with the same font and colour set-up. The parent owns the result.
template <typename Label = QLabel>
QLabel* makeText(const QString& text, QColor colour, QWidget* parent,
                 QFont::Weight weight = QFont::Normal) {
    auto* label = new Label(text, parent);
    QFont font = label->font();
    font.setPointSizeF(12);
    font.setWeight(weight);
    label->setFont(font);
    // A profile named <b>x</b> shows exactly as typed instead of turning bold.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Rows go later: the click that changed the list may still run in one of them.
void clearRows(QLayout* layout) {
    // takeAt hands the item over, so the loop deletes it itself. The item does not own its widget,
    // which is why that is dealt with separately.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Leaves the owner's children at once, so a lookup by object name finds just the new
            // rows even before the deferred deletion runs.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

ProfilesSectionServices ProfilesSectionServices::system() {
    ProfilesSectionServices services;
    const QString filter = u"JSON (*.json)"_qs;
    // The filter is captured by value because the functions live on in the returned struct after
    // this call ends.
    services.pickImportFile = [filter](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    };
    services.pickExportPath = [filter](QWidget* parent, const QString& suggestedName) {
        return QFileDialog::getSaveFileName(parent, QString(), suggestedName, filter);
    };
    services.confirmDelete = askProfileDelete;
    services.editProfile = runProfileEditor;
    return services;
}

// Builds the fixed frame once: an empty list on top, the three buttons below. Just the rows and
// the export action change afterwards, both in rebuildList.
ProfilesSection::ProfilesSection(AppState& state, ProfilesSectionServices services, QWidget* parent)
    : QWidget(parent), state_(state), services_(std::move(services)) {
    setObjectName(u"profilesSection"_qs);
    const AppLocalizations& texts = localizationsOrEnglish(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* rows = new QWidget(this);
    list_ = new QVBoxLayout(rows);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(4);
    column->addWidget(rows);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* add = new SettingsChipButton(
        u"add"_qs, texts.addProfileAction(), [this] { openEditor(std::nullopt); }, false, this);
    add->setObjectName(u"addProfileButton"_qs);
    // Starts without an action and so disabled; rebuildList supplies one when there is a profile
    // to export.
    export_ = new SettingsChipButton(u"file_upload"_qs, texts.exportAllProfiles(), {}, false, this);
    export_->setObjectName(u"exportProfilesButton"_qs);
    auto* import = new SettingsChipButton(
        u"file_download"_qs, texts.importFromFile(), [this] { importProfiles(); }, false, this);
    import->setObjectName(u"importProfilesButton"_qs);
    buttons->addWidget(add);
    buttons->addWidget(export_);
    buttons->addWidget(import);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Needs list_ and export_, so it comes after both are made.
    rebuildList();
    connect(&state_, &AppState::changed, this, &ProfilesSection::followState);
}

// Skips notifications that leave the profiles and the default as shown, so the rows, with the
// hover and focus in them, are not replaced for nothing.
void ProfilesSection::followState() {
    if (state_.profiles() != shown_ || state_.defaultProfileId() != shownDefault_)
        rebuildList();
}

void ProfilesSection::rebuildList() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    const AppPalette& palette = paletteOf(this);
    // Both copies are taken before the rows are made, so they describe exactly what the list shows
    // and followState can compare against them.
    shown_ = state_.profiles();
    shownDefault_ = state_.defaultProfileId();
    clearRows(list_);
    QWidget* owner = list_->parentWidget();

    if (shown_.isEmpty()) {
        auto* empty = makeText(texts.noProfilesYet(), palette.textMuted, owner);
        empty->setObjectName(u"noProfilesText"_qs);
        empty->setWordWrap(true);
        list_->addWidget(empty);
    }
    for (const DiffProfile& profile : shown_) {
        const bool isDefault = shownDefault_ == profile.id;
        auto* row = new QWidget(owner);
        row->setObjectName(u"profileRow"_qs);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* name = makeText<ElidedLabel>(profile.name, palette.text, row,
                                           isDefault ? QFont::DemiBold : QFont::Normal);
        name->setObjectName(u"profileName"_qs);
        name->setToolTip(profile.name);
        line->addWidget(name);
        if (isDefault) {
            auto* mark = makeText(texts.defaultProfileMark(), palette.textMuted, row);
            mark->setObjectName(u"defaultMark"_qs);
            line->addWidget(mark);
        }
        line->addStretch(1);
        // Copied for the button functions, which outlive this loop and the next replacement of
        // shown_.
        const QString id = profile.id;
        auto* star = new SettingsIconButton(
            isDefault ? u"star"_qs : u"star_border"_qs,
            isDefault ? texts.clearDefaultProfile() : texts.makeDefaultProfile(),
            [this, id, isDefault] {
                // A toggle: the filled star clears the default, an empty one makes this profile
                // the default. The captured isDefault stays right because a change of default
                // rebuilds the rows.
                state_.setDefaultProfile(isDefault ? std::nullopt : std::optional<QString>(id));
            },
            row);
        star->setObjectName(u"profileDefaultButton"_qs);
        auto* edit = new SettingsIconButton(
            u"edit"_qs, texts.editProfile(), [this, profile] { openEditor(profile); }, row);
        edit->setObjectName(u"profileEditButton"_qs);
        auto* remove = new SettingsIconButton(
            u"delete_outline"_qs, texts.deleteProfileAction(),
            [this, id, name = profile.name] {
                if (!services_.confirmDelete)
                    return;
                // The question may run an event loop in which the section is destroyed. The
                // pointer then turns null, and it is tested before isVisible, which would already
                // touch the section.
                QPointer<ProfilesSection> alive(this);
                const bool yes = services_.confirmDelete(this, name);
                if (yes && alive && isVisible())
                    state_.deleteProfile(id);
            },
            row);
        remove->setObjectName(u"profileDeleteButton"_qs);
        line->addWidget(star);
        line->addWidget(edit);
        line->addWidget(remove);
        list_->addWidget(row);
    }
    // An empty function disables the chip, so with no profiles the export button is greyed out.
    export_->setAction(shown_.isEmpty() ? std::function<void()>()
                                        : std::function<void()>([this] { exportProfiles(); }));
}

// Without a profile the editor starts a new one. The profile is copied into the deferred call, as
// the caller's reference may be gone by then, and the call is dropped if the section is destroyed
// first.
void ProfilesSection::openEditor(const std::optional<DiffProfile>& profile) {
    if (!services_.editProfile)
        return;
    // From the loop, not from the row's button: saving rebuilds the rows while
    // the editor's own loop still runs.
    QTimer::singleShot(0, this, [this, profile] {
        if (isVisible())
            services_.editProfile(this, state_, profile);
    });
}

void ProfilesSection::exportProfiles() {
    // Copied before the picker opens, so the file holds the profiles as they were at the click
    // even if the list changes meanwhile.
    const QList<DiffProfile> profiles = state_.profiles();
    if (profiles.isEmpty() || !services_.pickExportPath)
        return;
    QPointer<ProfilesSection> alive(this);
    const QString chosen =
        services_.pickExportPath(this, QString::fromLatin1(kProfilesExportFileName));
    if (chosen.isEmpty())
        return;
    // Works on local values alone and so goes ahead even when the section has gone during the
    // picker; just the error message needs the section. A successful export shows nothing.
    const std::optional<QString> error =
        writeProfilesExport(exportPathWithExtension(chosen), profiles);
    if (error && alive)
        showSnackBar(this, localizationsOrEnglish(this).exportFailed(*error), kExportFailedMs,
                     SnackBarTone::error);
}

void ProfilesSection::importProfiles() {
    if (!services_.pickImportFile)
        return;
    // Unlike the export, the import needs the section after the picker, to reach the app state, so
    // it stops when the section has gone. The check is repeated after the import, before the
    // section serves as the message's parent.
    QPointer<ProfilesSection> alive(this);
    const QString path = services_.pickImportFile(this);
    if (path.isEmpty() || !alive)
        return;
    const ProfilesImportOutcome outcome = importProfilesFile(state_, path);
    if (!alive || !isVisible())
        return;
    const AppLocalizations& texts = localizationsOrEnglish(this);
    if (outcome.error) {
        // An import can fail and still have added profiles. With two added the message holds the
        // error, a dash and the count of two; with none added it holds the error alone.
        QString text = texts.errorWithDetail(*outcome.error);
        if (outcome.added > 0)
            text += u" \u2014 "_qs + texts.profilesImported(outcome.added);
        showSnackBar(this, text, kImportMessageMs, SnackBarTone::error);
    } else {
        showSnackBar(this, texts.profilesImported(outcome.added), kImportMessageMs);
    }
}

} // namespace kestrany
