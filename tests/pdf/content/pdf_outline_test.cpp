/*
 * Checks how the document outline and the named destinations are read from small documents built
 * in memory. documentWith writes the catalog, the pages and the given objects, then opens the
 * bytes with the real reader; readOutline and namedDestinations work on the result. Page index i
 * is object 10 + i, which is how the expected page indexes follow from the references in the test
 * data. Much of the data is deliberately odd: cycles, duplicates, wrong types and excessive depth
 * must end in fewer entries or an empty target, not in a failure.
 */
#include "pdf/content/pdf_outline.h"
#include "pdf_builder.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::PdfBuilder;

// Catalog 1 (with catalogExtra), pages 2 with pageCount pages 10, 11, ...;
// outline items from object 100 on as given.
PdfDocument documentWith(const QByteArray& catalogExtra, int pageCount,
                         const std::vector<std::pair<int, QByteArray>>& objects) {
    PdfBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
        kids += QByteArray::number(10 + i) + " 0 R ";
    pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) +
                      " >>");
    for (int i = 0; i < pageCount; ++i)
        pdf.object(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    for (const auto& [number, body] : objects)
        pdf.object(number, body);
    // The cross-reference table holds byte offsets, so it is written after the last object.
    pdf.startxref(pdf.xrefTableOfAll("<< /Root 1 0 R >>"));
    return openDocument(pdf.bytes);
}

// A destination can be a page reference, a page number counted from 0, a GoTo action or a name
// looked up elsewhere. An item whose target cannot be resolved stays in the outline with no page
// index.
TEST(ReadOutline, TargetsByReferenceNumberActionAndName) {
    const PdfDocument document =
        documentWith("/Outlines 99 0 R /Names << /Dests << /Names [(both) [12 0 R /Fit] (tree) << "
                     "/D [13 0 R] >>] >> >> "
                     "/Dests << /both [10 0 R] /old [11 0 R] >>",
                     5,
                     {{99, "<< /First 100 0 R >>"},
                      {100, "<< /Title (Ref) /Dest [11 0 R /XYZ 0 0 0] /Next 101 0 R >>"},
                      {101, "<< /Title (Number) /Dest [2 /Fit] /Next 102 0 R >>"},
                      {102, "<< /Title (TooFar) /Dest [7 /Fit] /Next 103 0 R >>"},
                      {103, "<< /Title (Action) /A << /S /GoTo /D [14 0 R] >> /Next 104 0 R >>"},
                      {104, "<< /Title (Both) /Dest /both /Next 105 0 R >>"},
                      {105, "<< /Title (Old) /Dest (old) /Next 106 0 R >>"},
                      {106, "<< /Title (Tree) /Dest (tree) /Next 107 0 R >>"},
                      {107, "<< /Title (NotAPage) /Dest [2 0 R] /Next 108 0 R >>"},
                      {108, "<< /Title (Uri) /A << /S /URI /D [10 0 R] >> >>"}});
    // "both" exists in the name tree (object 12, page 2) and in the older /Dests dictionary
    // (object 10, page 0), and the tree wins. "old" is only in the dictionary and is found there,
    // although the item gives a string. Object 2 is a page tree node, not a page, and the /D of a
    // URI action is ignored.
    const std::vector<PdfOutlineEntry> outline = readOutline(document);
    ASSERT_EQ(outline.size(), 9u);
    const std::pair<const char*, std::optional<int>> expected[] = {
        {"Ref", 1}, {"Number", 2}, {"TooFar", std::nullopt},   {"Action", 4},        {"Both", 2},
        {"Old", 1}, {"Tree", 3},   {"NotAPage", std::nullopt}, {"Uri", std::nullopt}};
    for (size_t i = 0; i < outline.size(); ++i) {
        EXPECT_EQ(outline[i].title, QString::fromLatin1(expected[i].first));
        EXPECT_EQ(outline[i].pageIndex, expected[i].second) << expected[i].first;
    }
}

TEST(ReadOutline, CyclesUntitledItemsAndDepth) {
    const PdfDocument cycle = documentWith("/Outlines 99 0 R", 1,
                                           {{99, "<< /First 100 0 R >>"},
                                            {100, "<< /Title (A) /Next 101 0 R >>"},
                                            {101, "<< /Title (B) /Next 100 0 R >>"}});
    const auto entries = readOutline(cycle);
    // B points back to A, and the walk stops at the item it has already seen instead of looping.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].title, QStringLiteral("B"));

    const PdfDocument untitled = documentWith("/Outlines 99 0 R", 1,
                                              {{99, "<< /First 100 0 R >>"},
                                               {100, "<< /Next 101 0 R >>"},
                                               {101, "<< /Dest [0 /Fit] /Next 102 0 R >>"},
                                               {102, "<< /Title <FEFF00410042> /First 103 0 R >>"},
                                               {103, "<< /Title <FEFF004100> >>"}});
    const auto kept = readOutline(untitled);
    // Item 100 has no title, target or children and is dropped, but its /Next is still followed.
    // Item 101 has a target, so it stays under a placeholder title. FEFF marks the title of 102 as
    // UTF-16, which decodes to AB.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].title, QStringLiteral("(untitled)"));
    EXPECT_EQ(kept[0].pageIndex, 0);
    EXPECT_EQ(kept[1].title, QStringLiteral("AB"));
    ASSERT_EQ(kept[1].children.size(), 1u);
    EXPECT_EQ(kept[1].children[0].title, QStringLiteral("A"));

    std::vector<std::pair<int, QByteArray>> nested{{99, "<< /First 100 0 R >>"}};
    // Builds a chain of 40 items, each the only child of the one before. The last refers to object
    // 140, which is not defined, but the depth limit ends the walk earlier.
    for (int i = 0; i < 40; ++i)
        nested.push_back({100 + i, "<< /Title (L" + QByteArray::number(i) + ") /First " +
                                       QByteArray::number(101 + i) + " 0 R >>"});
    const auto deep = readOutline(documentWith("/Outlines 99 0 R", 1, nested));
    int levels = 0;
    // Follows the first child down until a level is empty, which counts the levels that were kept:
    // 32 of the 40.
    for (const std::vector<PdfOutlineEntry>* level = &deep; !level->empty();
         level = &level->front().children)
        ++levels;
    EXPECT_EQ(levels, 32);
}

TEST(ReadOutline, NoOutlineGivesNothing) {
    EXPECT_TRUE(readOutline(documentWith("", 1, {})).empty());
    // An /Outlines entry that is not a dictionary counts as no outline.
    EXPECT_TRUE(readOutline(documentWith("/Outlines 5", 1, {})).empty());
}

// Object 100 is listed twice and points back to its parent 99, so the walk has to remember the
// nodes it has visited.
TEST(NamedDestinations, NameTreeKidsAreWalkedOnce) {
    const PdfDocument document = documentWith(
        "/Names << /Dests 99 0 R >>", 2,
        {{99, "<< /Kids [100 0 R 100 0 R 101 0 R] >>"},
         {100, "<< /Names [(a) [10 0 R] (a) [11 0 R] 5 [11 0 R] (odd)] /Kids [99 0 R] >>"},
         {101, "<< /Names [(b) << /D [11 0 R] >> (c) << /D 5 >>] >>"}});
    const auto destinations = namedDestinations(document);
    // Only a and b remain. The key 5 is not a string, (odd) has no value after it, and the /D of c
    // is not an array.
    EXPECT_EQ(destinations.size(), 2);
    ASSERT_TRUE(destinations.value(QStringLiteral("a")));
    // The first entry for a repeated name is kept: object 10, not 11.
    EXPECT_EQ(destinations.value(QStringLiteral("a"))->items()[0]->asRef()->objectNumber(), 10);
    EXPECT_TRUE(destinations.contains(QStringLiteral("b")));
}

} // namespace
} // namespace kestrany
