/*
 * Maps a credential to the fixed text name of its kind. A local visitor has one overload per
 * alternative of the variant, and std::visit picks the overload for the alternative held. None of
 * the credential's fields are read, so no secret can reach the returned name.
 */
#include "remote/core/remote_credential.h"

namespace kestrany {

QString credentialKindName(const RemoteCredential& credential) {
    struct Visitor {
        QString operator()(const NoneCredential&) const { return QStringLiteral("none"); }
        QString operator()(const BearerCredential&) const { return QStringLiteral("bearer"); }
        QString operator()(const BasicCredential&) const { return QStringLiteral("basic"); }
        QString operator()(const ApiKeyCredential&) const { return QStringLiteral("apiKey"); }
        QString operator()(const RawHeadersCredential&) const {
            return QStringLiteral("rawHeaders");
        }
        QString operator()(const SshPasswordCredential&) const {
            return QStringLiteral("sshPassword");
        }
        QString operator()(const SshKeyCredential&) const { return QStringLiteral("sshKey"); }
        QString operator()(const AwsKeysCredential&) const { return QStringLiteral("awsKeys"); }
        QString operator()(const AwsDefaultChainCredential&) const {
            return QStringLiteral("awsDefaultChain");
        }
        QString operator()(const AzureCredential&) const { return QStringLiteral("azure"); }
        QString operator()(const GcsCredential&) const { return QStringLiteral("gcs"); }
        QString operator()(const FtpCredential&) const { return QStringLiteral("ftp"); }
        QString operator()(const RepoTokenCredential&) const { return QStringLiteral("repoToken"); }
    };
    // The visit compiles only while each alternative has an overload, so a kind added to the
    // variant without a name here stops the build instead of failing at run time.
    return std::visit(Visitor{}, credential);
}

} // namespace kestrany
