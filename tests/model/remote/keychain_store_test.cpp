// Runs inside tests/support/with_secret_service.sh: a private Secret Service.

#include "model/remote/keychain_store.h"
#include "model/remote/remote_source_controller.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

TEST(KeychainSecureStore, WritesListsAndRemovesItsOwnEntries) {
    KeychainSecureStore store(u"Kestrany test"_qs);
    EXPECT_TRUE(store.readAll().isEmpty());
    store.write(u"cred::https://host"_qs, uR"({"t":"bearer","token":"x"})"_qs);
    store.write(u"tls::host"_qs, uR"({"host":"host","mode":"pinSha256"})"_qs);
    store.write(u"cred::https://host"_qs, uR"({"t":"bearer","token":"y"})"_qs); // replaces
    auto entries = store.readAll();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0], (QPair<QString, QString>{u"cred::https://host"_qs,
                                                   uR"({"t":"bearer","token":"y"})"_qs}));
    store.remove(u"cred::https://host"_qs);
    store.remove(u"cred::never-there"_qs);
    entries = store.readAll();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].first, u"tls::host"_qs);

    // A second store on the same service sees the same entries: they are in the keychain.
    KeychainSecureStore again(u"Kestrany test"_qs);
    EXPECT_EQ(again.readAll(), entries);
}

} // namespace
} // namespace kestrany
