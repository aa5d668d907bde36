/*
 * Turns a filled sign-in form for one remote location into a RemoteAuthResult. The constructor
 * picks a build method by the kind of location; that method creates a radio group with
 * addOptions() and registers its line edits in fields_, indexed by RemoteDialogField. fetch()
 * stores what buildRemoteAuthResult() reads from the checked ids and the field texts, then accepts
 * the dialog. Those ids are cast straight to the method enums, so the options must be listed in
 * enum order. promptForRemoteCredential() opens the dialog and passes the outcome to a callback.
 */
#include "views/source/remote_source_dialog.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/buttons.h"
#include "ui/views/palette.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

namespace kestrany {

namespace {

constexpr int kDialogWidth = 420;
constexpr int kIndent = 24;

enum class Kind { http, sftp, ftp, s3, azure, gcs };

// The constructor and buildRemoteAuthResult() both switch on this value, so the form that is built
// and the credential that is read back agree. An alternative not tested here falls through to
// http, so a new kind of location needs a test, an enumerator and a case in both switches.
Kind kindOf(const RemoteLocation& location) {
    if (std::holds_alternative<SftpLocation>(location))
        return Kind::sftp;
    if (std::holds_alternative<FtpLocation>(location))
        return Kind::ftp;
    if (std::holds_alternative<S3Location>(location))
        return Kind::s3;
    if (std::holds_alternative<AzureBlobLocation>(location))
        return Kind::azure;
    if (std::holds_alternative<GcsLocation>(location))
        return Kind::gcs;
    return Kind::http;
}

// Only an https address has a certificate to decide about.
std::optional<QString> httpsHost(const RemoteLocation& location) {
    const auto* http = std::get_if<HttpLocation>(&location);
    if (http == nullptr || http->uri.scheme().compare(u"https", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return http->uri.host().toLower();
}

QLabel* mutedLabel(const QString& text, QWidget* parent, int pixelSize) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, paletteOf(parent).textMuted);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

// Turns an untouched optional field into an absent value, so the receiver can tell "not given"
// from a given text. It does not trim: a text of blanks stays present unless the caller trimmed it
// first, as is done for the S3 endpoint.
std::optional<QString> absentWhenEmpty(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// One radio option and the fields that stand under it while it is chosen.
struct RemoteSourceDialog::Option {
    QString label;
    // Called while addOptions() runs, with the layout of the box under the button. An empty
    // function means the option has no box at all.
    std::function<void(QVBoxLayout*)> fields;
};

// The question is copied into question_, since buildRemoteAuthResult() needs its location and
// certificate after the constructor's argument may be gone.
RemoteSourceDialog::RemoteSourceDialog(const RemoteCredentialQuestion& question, QWidget* parent)
    : QDialog(parent), question_(question) {
    const AppLocalizations& texts = localizationsOrEnglish(parent);
    setWindowTitle(texts.authenticationRequired());
    setModal(true);
    setFixedWidth(kDialogWidth);
    // The browse buttons read picker_ at the moment of the click, so a picker set after
    // construction also serves buttons that already exist.
    picker_ = [](QWidget* owner) { return QFileDialog::getOpenFileName(owner); };

    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    auto* title = new QLabel(texts.authenticationRequired(), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addWidget(mutedLabel(question.credentialId, this, 11));

    if (question.showAuthFailure) {
        authFailure_ = new QLabel(texts.authenticationFailedCheck(), this);
        QPalette palette = authFailure_->palette();
        palette.setColor(QPalette::WindowText, paletteOf(this).removedText);
        authFailure_->setPalette(palette);
        authFailure_->setWordWrap(true);
        column->addWidget(authFailure_);
    }

    switch (kindOf(question.location)) {
    case Kind::http:
        buildHttp(column, texts);
        break;
    case Kind::sftp:
        buildSsh(column, texts);
        break;
    case Kind::ftp:
        buildFtp(column, texts);
        break;
    case Kind::s3:
        buildS3(column, texts);
        break;
    case Kind::azure:
        buildAzure(column, texts);
        break;
    case Kind::gcs:
        buildGcs(column, texts);
        break;
    }
    if (httpsHost(question.location))
        buildTrust(column, texts);

    column->addSpacing(6);
    column->addWidget(new QLabel(texts.rememberCredential(), this));
    // Ids follow the position in this list and are later cast to RememberScope, so the three
    // entries must stay in that enum's order. The session scope is the preselected one.
    rememberGroup_ = addOptions(column,
                                {{texts.dontRemember(), {}},
                                 {texts.rememberThisSession(), {}},
                                 {texts.rememberThisDevice(), {}}},
                                int(RememberScope::session));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(new AppTextButton(texts.cancelAction(), [this] { cancel(); }));
    buttons->addWidget(new PrimaryButton(texts.fetchAction(), [this] { fetch(); }));
    column->addSpacing(8);
    column->addLayout(buttons);

    // Enter in any field answers, as "Fetch" does.
    for (QLineEdit* line : fields_)
        if (line != nullptr)
            connect(line, &QLineEdit::returnPressed, this, &RemoteSourceDialog::fetch);
}

RemoteSourceDialog::~RemoteSourceDialog() = default;

// Makes one exclusive group whose button ids are the positions in options, and returns it for
// chosen() to read. For HTTP, bearer is enumerator 1, so start 1 checks the second button, and its
// box with the token field is the one visible at first.
QButtonGroup* RemoteSourceDialog::addOptions(QVBoxLayout* column,
                                             const std::vector<Option>& options, int start) {
    // The radio buttons are all children of the dialog, where Qt would treat them as one exclusive
    // set. The group keeps the method, trust and remember choices independent of each other.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int id = 0; id < int(options.size()); ++id) {
        auto* button = new QRadioButton(options[id].label, this);
        group->addButton(button, id);
        column->addWidget(button);
        if (!options[id].fields)
            continue;
        // The option's fields, indented under it, shown while it is chosen.
        auto* box = new QWidget(this);
        // addField() takes its parent from this layout, so the fields become children of box and
        // hide together with it.
        auto* fields = new QVBoxLayout(box);
        fields->setContentsMargins(kIndent, 0, 0, 4);
        fields->setSpacing(4);
        options[id].fields(fields);
        column->addWidget(box);
        // Visibility is set by hand first because a button that starts unchecked sends no toggled
        // signal, and its box would otherwise stay visible.
        box->setVisible(id == start);
        connect(button, &QRadioButton::toggled, box, &QWidget::setVisible);
    }
    if (QAbstractButton* first = group->button(start))
        first->setChecked(true);
    return group;
}

// Creates a line edit and records it in fields_, where text(), field() and the Enter connection at
// the end of the constructor find it. Using one enumerator twice in a dialog would overwrite the
// first pointer and lose that field's input.
QLineEdit* RemoteSourceDialog::addField(QVBoxLayout* column, RemoteDialogField which,
                                        const QString& label, bool secret) {
    auto* line = new QLineEdit(column->parentWidget());
    line->setPlaceholderText(label);
    line->setAccessibleName(label);
    line->setObjectName(label);
    if (secret) {
        line->setEchoMode(QLineEdit::Password);
        // Hidden behind "•" (U+2022), whatever the style's own mask is.
        line->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
        // Never offered to the input method's prediction or history.
        line->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                  Qt::ImhNoPredictiveText);
    }
    column->addWidget(line);
    fields_[int(which)] = line;
    return line;
}

// Does the same registration as addField() but puts a button beside the line edit. A picked path
// replaces the text, while an empty result, which a cancelled file dialog gives, leaves what was
// typed.
void RemoteSourceDialog::addBrowseRow(QVBoxLayout* column, RemoteDialogField which,
                                      const QString& label) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* line = new QLineEdit(column->parentWidget());
    line->setPlaceholderText(label);
    line->setAccessibleName(label);
    line->setObjectName(label);
    fields_[int(which)] = line;
    const AppLocalizations& texts = localizationsOrEnglish(parentWidget());
    auto* browse = new AppTextButton(
        texts.browseEllipsis(),
        [this, line] {
            const QString picked = picker_ ? picker_(this) : QString();
            if (!picked.isEmpty())
                line->setText(picked);
        },
        AppColours::accent, std::nullopt, column->parentWidget());
    browse->setObjectName(label + QStringLiteral(" browse"));
    row->addWidget(line, 1);
    row->addWidget(browse);
    column->addLayout(row);
}

void RemoteSourceDialog::buildHttp(QVBoxLayout* column, const AppLocalizations& texts) {
    using F = RemoteDialogField;
    // The inner lambdas hold texts by reference. That works because addOptions() calls them before
    // it returns and keeps none of them; the other build methods rely on the same.
    methodGroup_ = addOptions(
        column,
        {{texts.noneOption(), {}},
         {texts.authBearerToken(),
          [this, &texts](QVBoxLayout* c) { addField(c, F::httpToken, texts.tokenField(), true); }},
         {texts.authBasic(),
          [this, &texts](QVBoxLayout* c) {
              addField(c, F::httpUsername, texts.usernameField(), false);
              addField(c, F::httpPassword, texts.passwordField(), true);
          }},
         {texts.authApiKeyHeader(),
          [this, &texts](QVBoxLayout* c) {
              addField(c, F::httpHeaderName, texts.headerField(), false);
              addField(c, F::httpHeaderValue, texts.valueField(), true);
          }}},
        int(HttpAuthMethod::bearer));
}

void RemoteSourceDialog::buildSsh(QVBoxLayout* column, const AppLocalizations& texts) {
    using F = RemoteDialogField;
    methodGroup_ = addOptions(column,
                              {{texts.passwordField(),
                                [this, &texts](QVBoxLayout* c) {
                                    addField(c, F::sshPassword, texts.passwordField(), true);
                                }},
                               {texts.privateKeyLabel(),
                                [this, &texts](QVBoxLayout* c) {
                                    addBrowseRow(c, F::sshKeyPath, texts.privateKeyPathField());
                                    addField(c, F::sshPassphrase, texts.keyPassphraseField(), true);
                                }}},
                              int(SshAuthMethod::password));
    // Added outside both options, so the note stays visible whichever method is chosen.
    column->addWidget(mutedLabel(texts.hostKeyTrustedOnFirstUse(), this, 11));
}

void RemoteSourceDialog::buildFtp(QVBoxLayout* column, const AppLocalizations& texts) {
    using F = RemoteDialogField;
    methodGroup_ = addOptions(column,
                              {{texts.authUsernamePassword(),
                                [this, &texts](QVBoxLayout* c) {
                                    addField(c, F::ftpUsername, texts.usernameField(), false);
                                    addField(c, F::ftpPassword, texts.passwordField(), true);
                                }},
                               {texts.authAnonymous(), {}}},
                              int(FtpAuthMethod::credentials));
    // The user the location names is the one start value taken from it.
    const auto& ftp = std::get<FtpLocation>(question_.location);
    // The username field exists by now because addOptions() has already run its lambda; field()
    // would return null before that. A location that names anonymous leaves the field blank, with
    // the credentials option still selected.
    if (ftp.user != u"anonymous")
        field(F::ftpUsername)->setText(ftp.user);
}

void RemoteSourceDialog::buildS3(QVBoxLayout* column, const AppLocalizations& texts) {
    using F = RemoteDialogField;
    methodGroup_ =
        addOptions(column,
                   {{texts.authAccessKeySecret(),
                     [this, &texts](QVBoxLayout* c) {
                         addField(c, F::s3AccessKeyId, texts.accessKeyIdField(), false);
                         addField(c, F::s3SecretAccessKey, texts.secretAccessKeyField(), true);
                     }},
                    {texts.authDefaultCredentialChain(), {}},
                    {texts.authPublic(), {}}},
                   int(S3AuthMethod::keys));
    // Region and endpoint belong to every choice that signs its requests.
    auto* box = new QWidget(this);
    auto* fields = new QVBoxLayout(box);
    fields->setContentsMargins(0, 0, 0, 0);
    addField(fields, F::s3Region, texts.regionField(), false);
    addField(fields, F::s3Endpoint, texts.customEndpointField(), false);
    column->addWidget(box);
    // idToggled fires for the button that goes off as well as the one that goes on, so the slot
    // ignores its arguments and asks the group for the current id. It is connected after the
    // initial check and does not run for it; the box starts visible, which fits the preselected
    // keys option.
    connect(methodGroup_, &QButtonGroup::idToggled, box, [this, box](int, bool) {
        box->setVisible(chosen(methodGroup_) != int(S3AuthMethod::publicAccess));
    });
}

void RemoteSourceDialog::buildAzure(QVBoxLayout* column, const AppLocalizations& texts) {
    using F = RemoteDialogField;
    // The account stands above the options because each of the three methods, public access
    // included, returns it.
    addField(column, F::azureAccount, texts.storageAccountField(), false);
    methodGroup_ = addOptions(column,
                              {{texts.authSharedKey(),
                                [this, &texts](QVBoxLayout* c) {
                                    addField(c, F::azureKey, texts.accountKeyField(), true);
                                }},
                               {texts.authSasToken(),
                                [this, &texts](QVBoxLayout* c) {
                                    addField(c, F::azureSas, texts.sasTokenField(), true);
                                }},
                               {texts.authPublic(), {}}},
                              int(AzureAuthMethod::sharedKey));
}

void RemoteSourceDialog::buildGcs(QVBoxLayout* column, const AppLocalizations& texts) {
    using F = RemoteDialogField;
    methodGroup_ = addOptions(column,
                              {{texts.authOAuthBearer(),
                                [this, &texts](QVBoxLayout* c) {
                                    addField(c, F::gcsToken, texts.authOAuthBearer(), true);
                                }},
                               {texts.authPublic(), {}}},
                              int(GcsAuthMethod::token));
}

void RemoteSourceDialog::buildTrust(QVBoxLayout* column, const AppLocalizations& texts) {
    using F = RemoteDialogField;
    column->addSpacing(6);
    column->addWidget(new QLabel(texts.connectionSecurity(), this));
    // "Allow self-signed" trusts exactly the certificate the server showed (the
    // controller pins its digest), so the user sees which one that is.
    const std::optional<PeerCertificate> shown = question_.certificate;
    // The ids follow TlsChoice: 0 system default, 1 pinned digest, 2 CA file, 3 self-signed. The
    // last option gets a box only when the question carries a certificate; otherwise the button
    // stands alone and the answer has no digest.
    trustGroup_ =
        addOptions(column,
                   {{texts.trustSystemDefault(), {}},
                    {texts.trustPinCertificate(),
                     [this, &texts](QVBoxLayout* c) {
                         addField(c, F::trustDigest, texts.certificateSha256Field(), false);
                     }},
                    {texts.trustCustomCaFile(),
                     [this, &texts](QVBoxLayout* c) {
                         addBrowseRow(c, F::trustCaPath, texts.caBundlePathField());
                     }},
                    {texts.trustAllowSelfSigned(),
                     shown ? std::function<void(QVBoxLayout*)>([this, shown](QVBoxLayout* c) {
                         QLabel* about = mutedLabel(shown->subject + QLatin1Char('\n') +
                                                        QStringLiteral("SHA-256 ") + shown->sha256,
                                                    this, 10);
                         about->setObjectName(QStringLiteral("shownCertificate"));
                         about->setTextInteractionFlags(Qt::TextSelectableByMouse);
                         c->addWidget(about);
                     })
                           : std::function<void(QVBoxLayout*)>()}},
                   int(TlsChoice::systemDefault));
}

QRadioButton* RemoteSourceDialog::option(const QString& label) const {
    for (QRadioButton* button : findChildren<QRadioButton*>())
        if (button->text() == label)
            return button;
    return nullptr;
}

int RemoteSourceDialog::chosen(const QButtonGroup* group) const {
    return group == nullptr ? -1 : group->checkedId();
}

// A field that this kind of location did not create reads as an empty string, so callers need no
// null test. A field hidden under another option still returns its old text, which is why
// buildRemoteAuthResult() looks at the chosen method before it reads a field.
QString RemoteSourceDialog::text(RemoteDialogField which) const {
    const QLineEdit* line = fields_[int(which)];
    return line == nullptr ? QString() : line->text();
}

QString RemoteSourceDialog::trimmed(RemoteDialogField which) const {
    return text(which).trimmed();
}

// Changes nothing in the dialog, so it can be called while the form is still open. An empty token
// or username goes into the credential as an empty string.
RemoteAuthResult RemoteSourceDialog::buildRemoteAuthResult() const {
    using F = RemoteDialogField;
    RemoteAuthResult result;
    const int method = chosen(methodGroup_);
    switch (kindOf(question_.location)) {
    case Kind::http:
        // HTTP values are taken as typed, with outer blanks kept, since a blank can be part of a
        // password.
        switch (HttpAuthMethod(method)) {
        case HttpAuthMethod::none:
            result.credential = NoneCredential{};
            break;
        case HttpAuthMethod::bearer:
            result.credential = BearerCredential{text(F::httpToken)};
            break;
        case HttpAuthMethod::basic:
            result.credential = BasicCredential{text(F::httpUsername), text(F::httpPassword)};
            break;
        case HttpAuthMethod::apiKey:
            result.credential = ApiKeyCredential{text(F::httpHeaderName), text(F::httpHeaderValue)};
            break;
        }
        break;
    case Kind::sftp:
        if (SshAuthMethod(method) == SshAuthMethod::key)
            result.credential =
                SshKeyCredential{text(F::sshKeyPath), absentWhenEmpty(text(F::sshPassphrase))};
        else
            result.credential = SshPasswordCredential{text(F::sshPassword)};
        break;
    case Kind::ftp:
        if (FtpAuthMethod(method) == FtpAuthMethod::credentials)
            result.credential = FtpCredential{trimmed(F::ftpUsername), text(F::ftpPassword)};
        else
            result.credential = NoneCredential{};
        break;
    case Kind::s3:
        switch (S3AuthMethod(method)) {
        case S3AuthMethod::keys:
            // S3 values are trimmed, so a blank picked up while pasting a key is dropped. The
            // region is passed on even when empty, whereas an empty endpoint becomes absent. The
            // fourth value stays absent because the form has no field for it.
            result.credential = AwsKeysCredential{
                trimmed(F::s3AccessKeyId), trimmed(F::s3SecretAccessKey), trimmed(F::s3Region),
                std::nullopt, absentWhenEmpty(trimmed(F::s3Endpoint))};
            break;
        case S3AuthMethod::defaultChain:
            result.credential = AwsDefaultChainCredential{trimmed(F::s3Region),
                                                          absentWhenEmpty(trimmed(F::s3Endpoint))};
            break;
        case S3AuthMethod::publicAccess:
            result.credential = NoneCredential{};
            break;
        }
        break;
    case Kind::azure:
        // The two optional members tell the Azure methods apart: key set, token set, or neither.
        // Public access therefore still returns an AzureCredential rather than NoneCredential,
        // which would lose the account name.
        switch (AzureAuthMethod(method)) {
        case AzureAuthMethod::sharedKey:
            result.credential =
                AzureCredential{trimmed(F::azureAccount), trimmed(F::azureKey), std::nullopt};
            break;
        case AzureAuthMethod::sas:
            result.credential =
                AzureCredential{trimmed(F::azureAccount), std::nullopt, trimmed(F::azureSas)};
            break;
        case AzureAuthMethod::publicAccess:
            result.credential =
                AzureCredential{trimmed(F::azureAccount), std::nullopt, std::nullopt};
            break;
        }
        break;
    case Kind::gcs:
        if (GcsAuthMethod(method) == GcsAuthMethod::token)
            result.credential = GcsCredential{trimmed(F::gcsToken)};
        else
            result.credential = NoneCredential{};
        break;
    }

    if (const std::optional<QString> host = httpsHost(question_.location); host && trustGroup_) {
        switch (TlsChoice(chosen(trustGroup_))) {
        case TlsChoice::systemDefault:
            break;
        case TlsChoice::pin:
            // A chosen pin with no digest gives no entry, the same outcome as the system default.
            // The same holds for a CA file with no path below.
            if (const QString digest = trimmed(F::trustDigest); !digest.isEmpty())
                result.tlsTrust =
                    TlsTrustEntry{*host, TlsTrustMode::pinSha256, digest, std::nullopt};
            break;
        case TlsChoice::customCa:
            if (const QString path = trimmed(F::trustCaPath); !path.isEmpty())
                result.tlsTrust = TlsTrustEntry{*host, TlsTrustMode::customCa, std::nullopt, path};
            break;
        case TlsChoice::allowSelfSigned:
            // Without a digest the controller pins the certificate the question
            // showed; an entry of this mode with no digest trusts nothing extra.
            result.tlsTrust = TlsTrustEntry{
                *host, TlsTrustMode::allowSelfSigned,
                question_.certificate ? std::optional<QString>(question_.certificate->sha256)
                                      : std::nullopt,
                std::nullopt};
            break;
        }
    }
    result.scope = RememberScope(chosen(rememberGroup_));
    return result;
}

// Stores the answer before accept(), since accept() emits finished and the listener reads
// authResult() at that point. A second call, such as Enter followed by a click, finds result_ set
// and does nothing, so the first answer stands.
void RemoteSourceDialog::fetch() {
    if (result_)
        return;
    result_ = buildRemoteAuthResult();
    accept();
}

// Clears the answer before reject(), because the finished signal leads to a read of it. Escape
// goes to reject() directly, and result_ is still empty in that case.
void RemoteSourceDialog::cancel() {
    result_.reset();
    reject();
}

RemoteSourceDialog* promptForRemoteCredential(QWidget* context,
                                              const RemoteCredentialQuestion& question,
                                              RemoteCredentialAnswer answer) {
    // The top-level window owns the dialog, not context itself, so the question survives when a
    // single child widget is rebuilt. Without a context the dialog has no parent.
    QWidget* window = context != nullptr ? context->window() : nullptr;
    auto* dialog = new RemoteSourceDialog(question, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // Answered exactly once: when the dialog closes, or when it is destroyed
    // with its window before that.
    auto pending = std::make_shared<RemoteCredentialAnswer>(std::move(answer));
    // Both signals share one callback. The exchange empties it before the call, so the destroyed
    // signal that follows a normal close, or a re-entry from inside the callback, finds nothing
    // left to call.
    auto reply = [pending](std::optional<RemoteAuthResult> result) {
        if (RemoteCredentialAnswer answerNow = std::exchange(*pending, {}))
            answerNow(std::move(result));
    };
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, reply](int) { reply(dialog->authResult()); });
    // By the time destroyed is emitted the dialog's own members are gone, so this path reports
    // nothing instead of reading authResult().
    QObject::connect(dialog, &QObject::destroyed, [reply] { reply(std::nullopt); });
    // open() returns at once, so the caller gets the pointer while the question is still on
    // screen; the answer comes later through the callback.
    dialog->open();
    return dialog;
}

} // namespace kestrany
