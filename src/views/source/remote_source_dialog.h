#pragma once

// The modal question of how to sign in to one remote location: a credential
// form by the location's kind, the certificate decision of an HTTPS location
// and how long to remember the answer. It stores nothing: the answer goes back
// to the fetch controller, which keeps it as the remember choice says.

#include "model/remote/remote_auth.h"

#include <QDialog>
#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;

namespace kestrany {

class AppLocalizations;

enum class HttpAuthMethod { none, bearer, basic, apiKey };
enum class SshAuthMethod { password, key };
enum class FtpAuthMethod { credentials, anonymous };
enum class S3AuthMethod { keys, defaultChain, publicAccess };
enum class AzureAuthMethod { sharedKey, sas, publicAccess };
enum class GcsAuthMethod { token, publicAccess };
enum class TlsChoice { systemDefault, pin, customCa, allowSelfSigned };

// The dialog's single-line fields; each keeps its text while its option is not
// chosen and the field is hidden.
enum class RemoteDialogField {
    httpToken,
    httpUsername,
    httpPassword,
    httpHeaderName,
    httpHeaderValue,
    sshPassword,
    sshKeyPath,
    sshPassphrase,
    ftpUsername,
    ftpPassword,
    s3AccessKeyId,
    s3SecretAccessKey,
    s3Region,
    s3Endpoint,
    azureAccount,
    azureKey,
    azureSas,
    gcsToken,
    trustDigest,
    trustCaPath,
};
inline constexpr int kRemoteDialogFieldCount = 20;

class RemoteSourceDialog : public QDialog {
    Q_OBJECT
  public:
    // Picks one file for a "Browse…" button; empty when the user chose none.
    using FilePicker = std::function<QString(QWidget* parent)>;

    RemoteSourceDialog(const RemoteCredentialQuestion& question, QWidget* parent = nullptr);
    ~RemoteSourceDialog() override;

    // The answer once "Fetch" (or Enter in a field) closed the dialog; nothing
    // after "Cancel" or while it is open.
    const std::optional<RemoteAuthResult>& authResult() const { return result_; }
    // What "Fetch" would answer now, from the chosen options and their fields.
    RemoteAuthResult buildRemoteAuthResult() const;

    QLineEdit* field(RemoteDialogField which) const { return fields_[int(which)]; }
    // The option button with exactly that label, or null.
    QRadioButton* option(const QString& label) const;
    // Shown with showAuthFailure only.
    QLabel* authFailureLine() const { return authFailure_; }
    // Whether the dialog offers the certificate decision (https only).
    bool hasTrustForm() const { return trustGroup_ != nullptr; }

    void setFilePicker(FilePicker picker) { picker_ = std::move(picker); }

    // Closes with the built answer, or with nothing.
    void fetch();
    void cancel();

  private:
    struct Option;
    QButtonGroup* addOptions(QVBoxLayout* column, const std::vector<Option>& options, int start);
    QLineEdit* addField(QVBoxLayout* column, RemoteDialogField which, const QString& label,
                        bool secret);
    void addBrowseRow(QVBoxLayout* column, RemoteDialogField which, const QString& label);
    void buildHttp(QVBoxLayout* column, const AppLocalizations& texts);
    void buildSsh(QVBoxLayout* column, const AppLocalizations& texts);
    void buildFtp(QVBoxLayout* column, const AppLocalizations& texts);
    void buildS3(QVBoxLayout* column, const AppLocalizations& texts);
    void buildAzure(QVBoxLayout* column, const AppLocalizations& texts);
    void buildGcs(QVBoxLayout* column, const AppLocalizations& texts);
    void buildTrust(QVBoxLayout* column, const AppLocalizations& texts);
    int chosen(const QButtonGroup* group) const;
    QString text(RemoteDialogField which) const;
    QString trimmed(RemoteDialogField which) const;

    RemoteCredentialQuestion question_;
    QLineEdit* fields_[kRemoteDialogFieldCount] = {};
    QButtonGroup* methodGroup_ = nullptr; // the credential options of the location's kind
    QButtonGroup* trustGroup_ = nullptr;
    QButtonGroup* rememberGroup_ = nullptr;
    QLabel* authFailure_ = nullptr;
    FilePicker picker_;
    std::optional<RemoteAuthResult> result_;
};

// Opens the dialog over context's window, modal, and answers once with its
// result, or with nothing when it is cancelled or its window goes away first.
// Returns the dialog, which deletes itself when closed.
RemoteSourceDialog* promptForRemoteCredential(QWidget* context,
                                              const RemoteCredentialQuestion& question,
                                              RemoteCredentialAnswer answer);

} // namespace kestrany
