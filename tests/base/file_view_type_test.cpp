#include "base/file_view_type.h"

#include "support/temp_dir.h"

#include <QHash>
#include <QSet>
#include <gtest/gtest.h>

using namespace kestrany;
using kestrany::testing::TempDir;

namespace {

// What the app state and the fetch statuses know about remote sides, in memory.
struct FakeSources {
    QSet<QString> textBuffers;
    QSet<QString> byteBuffers;
    QHash<QString, bool> contentIsText; // fetch statuses that name a kind

    FileViewSources sources() const {
        FileViewSources s;
        s.isRemote = [](const QString& side) { return side.startsWith(u"https://"); };
        s.hasTextBuffer = [this](const QString& side) { return textBuffers.contains(side); };
        s.hasBytes = [this](const QString& side) { return byteBuffers.contains(side); };
        s.remoteContentIsText = [this](const QString& side) -> std::optional<bool> {
            const auto it = contentIsText.constFind(side);
            if (it == contentIsText.constEnd())
                return std::nullopt;
            return *it;
        };
        return s;
    }
};

class ChooseFileViewTypeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const QByteArray clean(9000, 'a');
        QByteArray zeroAt8191 = clean;
        zeroAt8191[8191] = '\0';
        QByteArray zeroAt8192 = clean;
        zeroAt8192[8192] = '\0';
        QByteArray zeroAt9000 = clean;
        zeroAt9000.append('\0');
        dir.write(QStringLiteral("README"), clean);
        dir.write(QStringLiteral("LICENSE"), QByteArray());
        dir.write(QStringLiteral("zero8191"), zeroAt8191);
        dir.write(QStringLiteral("zero8192"), zeroAt8192);
        dir.write(QStringLiteral("zero9000"), zeroAt9000);
        dir.write(QStringLiteral("Makefile"), QByteArray("all:\n\0", 6));
        dir.write(QStringLiteral("makefile.bak"), QByteArray("all:\n"));
        dir.write(QStringLiteral("data.bin"), QByteArray("all:\n"));
    }

    // Names beginning with "@" are files of the fixture folder; others are used as is.
    QString side(const char* name) const {
        const QString text = QString::fromUtf8(name);
        return text.startsWith(u'@') ? dir.filePath(text.mid(1)) : text;
    }

    TempDir dir;
    FakeSources remote;
};

TEST_F(ChooseFileViewTypeTest, LocalPairs) {
    const struct {
        const char* left;
        const char* right;
        FileViewType expected;
    } cases[] = {
        // Either path missing.
        {"", "", FileViewType::empty},
        {"/a.txt", "", FileViewType::empty},
        {"", "/a.txt", FileViewType::empty},
        // By extension, in any case; mixed pairs fall through to text or binary.
        {"/a.PDF", "/b.pdf", FileViewType::pdf},
        {"/a.pdf", "/b.txt", FileViewType::binary},
        {"/a.JPG", "/b.png", FileViewType::image},
        {"/a.Tif", "/b.webp", FileViewType::image},
        {"/a.png", "/b.pdf", FileViewType::binary},
        {"/a.DOCX", "/b.docx", FileViewType::word},
        {"/a.doc", "/b.docx", FileViewType::binary},
        {"/a.XLSX", "/b.xlsx", FileViewType::excel},
        {"/a.xls", "/b.xlsx", FileViewType::binary},
        {"/a.xlsx", "/b.docx", FileViewType::binary},
        {"/a.TXT", "/b.Json", FileViewType::text},
        {"/x/.gitignore", "/y/.GITIGNORE", FileViewType::text},
        {"/x/.pdf", "/y/z.pdf", FileViewType::pdf},
        // Known names win over content; an extension that decides nothing
        // (".bak") is sniffed like a name without one.
        {"@Makefile", "@makefile.bak", FileViewType::text},
        {"@Makefile", "@data.bin", FileViewType::binary},
        {"@Makefile", "/x/Dockerfile", FileViewType::text},
        // Extensionless files are sniffed: only the first 8192 bytes count.
        {"@README", "@LICENSE", FileViewType::text},
        {"@README", "@zero8191", FileViewType::binary},
        {"@README", "@zero8192", FileViewType::text},
        {"@zero9000", "@LICENSE", FileViewType::text},
        // A missing extensionless file cannot be read, so it is not text.
        {"@README", "@missing", FileViewType::binary},
        // A name that looks like a PDF but has no "." is no PDF.
        {"/x/pdf", "/y/pdf", FileViewType::binary},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseFileViewType(side(c.left), side(c.right), remote.sources()), c.expected)
            << c.left << " | " << c.right;
        // The choice is symmetric.
        EXPECT_EQ(chooseFileViewType(side(c.right), side(c.left), remote.sources()), c.expected)
            << c.right << " | " << c.left;
    }
}

TEST_F(ChooseFileViewTypeTest, ClipboardSides) {
    const QString clipboard = QString::fromLatin1(kClipboardSideKey);
    EXPECT_EQ(chooseFileViewType(clipboard, QString(), remote.sources()), FileViewType::empty);
    EXPECT_EQ(chooseFileViewType(clipboard, clipboard, remote.sources()), FileViewType::text);
    EXPECT_EQ(
        chooseFileViewType(clipboard, dir.filePath(QStringLiteral("README")), remote.sources()),
        FileViewType::text);
    EXPECT_EQ(chooseFileViewType(clipboard, QStringLiteral("/a.png"), remote.sources()),
              FileViewType::binary);
}

TEST_F(ChooseFileViewTypeTest, RemoteSidesWaitForTheirFetchAndGoByContent) {
    const QString left = QStringLiteral("https://example.test/a.pdf");
    const QString right = QStringLiteral("https://example.test/b.pdf");
    // Before any fetch: nothing to show, whatever the names say.
    EXPECT_EQ(chooseFileViewType(left, right, remote.sources()), FileViewType::empty);
    remote.byteBuffers.insert(left);
    EXPECT_EQ(chooseFileViewType(left, right, remote.sources()), FileViewType::empty);

    // Both fetched as binary: remote names never pick the PDF viewer.
    remote.byteBuffers.insert(right);
    remote.contentIsText.insert(left, false);
    remote.contentIsText.insert(right, false);
    EXPECT_EQ(chooseFileViewType(left, right, remote.sources()), FileViewType::binary);

    // A remote side also keeps a remote/local pair of PDF names out of the PDF viewer.
    EXPECT_EQ(chooseFileViewType(left, QStringLiteral("/local.pdf"), remote.sources()),
              FileViewType::binary);
}

TEST_F(ChooseFileViewTypeTest, RemoteLeftSideSwitchesToTextOnceFetched) {
    const QString left = QStringLiteral("https://example.test/notes");
    const QString right = dir.filePath(QStringLiteral("README"));
    EXPECT_EQ(chooseFileViewType(left, right, remote.sources()), FileViewType::empty);
    remote.textBuffers.insert(left);
    remote.contentIsText.insert(left, true);
    EXPECT_EQ(chooseFileViewType(left, right, remote.sources()), FileViewType::text);
}

TEST(IsTextSideTest, RemoteSideGoesByStatusKindThenByTextBuffer) {
    const QString key = QStringLiteral("https://example.test/readme.txt");
    const struct {
        const char* name;
        std::optional<bool> statusSaysText;
        bool hasTextBuffer;
        bool expected;
    } cases[] = {
        {"kind text, no buffer", true, false, true},
        {"kind binary despite a text buffer and a text name", false, true, false},
        {"no kind, text buffer", std::nullopt, true, true},
        {"no kind, no text buffer", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        FakeSources remote;
        if (c.statusSaysText)
            remote.contentIsText.insert(key, *c.statusSaysText);
        if (c.hasTextBuffer)
            remote.textBuffers.insert(key);
        EXPECT_EQ(isTextSide(key, false, true, remote.sources()), c.expected) << c.name;
    }
    // The clipboard flag wins over everything; a local side asks the file's name.
    EXPECT_TRUE(isTextSide(QStringLiteral("/x.png"), true, false, FileViewSources{}));
    EXPECT_FALSE(isTextSide(QStringLiteral("/x.png"), false, false, FileViewSources{}));
    EXPECT_TRUE(isTextSide(QStringLiteral("/x.md"), false, false, FileViewSources{}));
}

TEST(FileViewTypeNameTest, PrintsWithTheEnumerationPrefix) {
    EXPECT_EQ(fileViewTypeName(FileViewType::empty), u"_FileViewType.empty");
    EXPECT_EQ(fileViewTypeName(FileViewType::word), u"_FileViewType.word");
    EXPECT_EQ(fileViewTypeName(FileViewType::excel), u"_FileViewType.excel");
}

} // namespace
