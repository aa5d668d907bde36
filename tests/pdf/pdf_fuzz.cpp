// Opens mutated PDF files and walks everything the reader gives, looking for
// crashes, hangs and errors that are not the reader's own. A plain driver (no
// fuzzing engine): the inputs are the fixtures, changed by a seeded generator
// so that a failing run can be repeated.
//
//   pdf_fuzz [--seconds N] [--seed S] [--save DIR] FILE_OR_FOLDER...
//
// Each input is opened with openDocument; every page's resources are
// resolved, every stream among them decoded, every font loaded and its glyphs
// decoded and outlined; the outline is read and every page interpreted into
// its display list and text lines. Exits 1 when an input raises anything but
// a PdfException or takes longer than the per-input limit; the input is
// written to --save.

#include "pdf/content/content_interpreter.h"
#include "pdf/content/pdf_outline.h"
#include "pdf/fonts/font_cache.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_error.h"
#include "pdf/text/pdf_text_blocks.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace kestrany;

// No single input may take longer than this, sanitizers included.
constexpr auto kPerInputLimit = std::chrono::seconds(20);
// How deep the walk follows dictionaries and arrays under a page's resources.
constexpr int kWalkDepth = 12;

struct Walker {
    PdfObjectStore& store;
    QSet<const PdfObject*> seen;
    size_t decodedBytes = 0;

    void walk(const PdfObjectPtr& value, int depth) {
        const PdfObjectPtr object = store.resolve(value);
        if (depth > kWalkDepth || seen.contains(object.get()))
            return;
        seen.insert(object.get());
        if (const PdfStream* stream = object->asStream()) {
            try {
                decodedBytes += size_t(store.decode(*stream).data.size());
            } catch (const PdfException&) {
            }
            walkDict(stream->dict(), depth);
        } else if (const PdfDict* dict = object->asDict()) {
            walkDict(*dict, depth);
        } else if (const PdfArray* array = object->asArray()) {
            for (const PdfObjectPtr& item : array->items())
                walk(item, depth + 1);
        }
    }

    void walkDict(const PdfDict& dict, int depth) {
        for (const auto& [key, item] : dict.entries())
            if (key != u"Parent" && key != u"P")
                walk(item, depth + 1);
    }
};

// Every font of the page through the font loader, then every glyph that a
// run of all single-byte and some two-byte codes selects, decoded and
// outlined. A broken glyph throws its PdfException alone.
constexpr int kGlyphsPerFont = 64;

void loadEveryFont(const PdfPage& page, PdfFontCache& cache) {
    QByteArray codes;
    for (int c = 0; c < 256; ++c)
        codes.append(char(c));
    codes += QByteArray("\x00\x01\x00\x41\x12\x34\xff\xff", 8);
    for (const PageFont& pageFont : loadPageFonts(page, cache)) {
        if (!pageFont.font)
            continue;
        std::vector<DecodedGlyph> glyphs;
        try {
            glyphs = pageFont.font->decodeGlyphs(codes);
        } catch (const PdfException&) {
            continue;
        }
        const FontProgramPtr program = pageFont.font->outlineProgram();
        if (!program)
            continue;
        QSet<int> outlined;
        for (const DecodedGlyph& glyph : glyphs) {
            if (outlined.size() >= kGlyphsPerFont || outlined.contains(glyph.glyphId))
                continue;
            outlined.insert(glyph.glyphId);
            try {
                program->glyphOutline(glyph.glyphId);
            } catch (const PdfException&) {
            }
        }
    }
}

void exercise(const QByteArray& bytes) {
    try {
        PdfDocument document = openDocument(bytes);
        PdfFontCache fonts; // one per document, as the interpreter keeps it
        for (const PdfPage& page : document.pages) {
            Walker walker{*document.store, {}, 0};
            walker.walkDict(*page.resources, 0);
            walker.walk(page.dict->get(QStringLiteral("Contents")), 0);
            loadEveryFont(page, fonts);
        }
        readOutline(document);
        // The content interpreter as the renderer runs it (outlines on), and
        // the text lines that extraction makes of its runs; a page that fails
        // fails alone.
        ContentRun run;
        run.outlineMode = true;
        for (int i = 0; i < int(document.pages.size()); ++i) {
            try {
                ContentInterpreter interpreter(document.store, run);
                const PdfPageContent content =
                    interpreter.interpretPage(document.pages[size_t(i)], i);
                std::vector<PdfTextLine> lines;
                for (const PdfDisplayItem& item : content.items) {
                    if (const auto* textRun = std::get_if<PdfTextRun>(&item)) {
                        if (auto line = textLineFromRun(*textRun, i, content.height))
                            lines.push_back(std::move(*line));
                    }
                }
                groupLinesIntoBlocks({lines}, {{content.width, content.height}}, true);
            } catch (const PdfException&) {
            }
        }
    } catch (const PdfException&) {
        // The reader's own refusal is a fine answer to a broken file.
    }
}

class Mutator {
  public:
    explicit Mutator(uint64_t seed) : random_(seed) {}

    QByteArray mutate(const QByteArray& input, const std::vector<QByteArray>& corpus) {
        QByteArray data = input;
        const int rounds = 1 + int(pick(8));
        for (int i = 0; i < rounds; ++i)
            once(data, corpus);
        return data;
    }

  private:
    size_t pick(size_t n) { return n == 0 ? 0 : size_t(random_() % n); }

    void once(QByteArray& data, const std::vector<QByteArray>& corpus) {
        if (data.isEmpty()) {
            data = "%PDF-1.7\n";
            return;
        }
        const qsizetype at = qsizetype(pick(size_t(data.size())));
        static const char* const tokens[] = {" 0 R ",
                                             " obj ",
                                             "endobj",
                                             "stream\n",
                                             "endstream",
                                             "<<",
                                             ">>",
                                             "[",
                                             "]",
                                             "(",
                                             ")",
                                             "<",
                                             ">",
                                             "/Length 1 0 R",
                                             "/Filter /FlateDecode",
                                             "/Filter /LZWDecode",
                                             "/DecodeParms << /Predictor 12 /Columns 4 >>",
                                             "/Type /ObjStm",
                                             "/N 9999999",
                                             "/First -5",
                                             "/W [1 8 1]",
                                             "/Prev 0",
                                             "/XRefStm 0",
                                             "startxref\n0\n",
                                             "trailer",
                                             "xref\n0 99999\n",
                                             "99999999999999999999",
                                             "-1",
                                             "4294967296",
                                             "/Kids [1 0 R]",
                                             "/Root 1 0 R",
                                             "/Encrypt 1 0 R",
                                             "/Predictor 2 /Colors -3 /Columns 7",
                                             "\\",
                                             "#",
                                             "%",
                                             "\r\n",
                                             "\0"};
        switch (pick(9)) {
        case 0: // flip bits
            data[at] = char(uchar(data[at]) ^ (1u << pick(8)));
            break;
        case 1: // a random byte
            data[at] = char(pick(256));
            break;
        case 2: // delete a run
            data.remove(at, qsizetype(pick(64)) + 1);
            break;
        case 3: { // insert a token of the syntax
            const char* token = tokens[pick(std::size(tokens))];
            data.insert(at, QByteArray(token, qsizetype(std::strlen(token) + (*token == 0))));
            break;
        }
        case 4: { // duplicate a run
            const qsizetype length =
                std::min<qsizetype>(qsizetype(pick(512)) + 1, data.size() - at);
            data.insert(at, data.mid(at, length));
            break;
        }
        case 5: // truncate
            data.truncate(at);
            break;
        case 6: { // change a number in place
            qsizetype digit = data.indexOf(QByteArray::number(qlonglong(pick(10))), at);
            if (digit >= 0)
                data.replace(digit, 1, QByteArray::number(qlonglong(random_() % 100000) - 100));
            break;
        }
        case 7: { // splice in a piece of another input
            const QByteArray& other = corpus[pick(corpus.size())];
            if (!other.isEmpty()) {
                const qsizetype from = qsizetype(pick(size_t(other.size())));
                data.insert(at, other.mid(from, qsizetype(pick(2048)) + 1));
            }
            break;
        }
        default: // garble a compressed stream's bytes
            for (int i = 0; i < 8 && at + i < data.size(); ++i)
                data[at + i] = char(pick(256));
            break;
        }
    }

    std::mt19937_64 random_;
};

// Aborts with a message when one input runs past the limit.
class Watchdog {
  public:
    Watchdog() : thread_([this] { run(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void arm(const QByteArray* input, const QString& saveTo) {
        std::lock_guard lock(mutex_);
        input_ = input;
        saveTo_ = saveTo;
        deadline_ = std::chrono::steady_clock::now() + kPerInputLimit;
        armed_ = true;
    }
    void disarm() {
        std::lock_guard lock(mutex_);
        armed_ = false;
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::milliseconds(200));
            if (armed_ && std::chrono::steady_clock::now() > deadline_) {
                if (!saveTo_.isEmpty()) {
                    QFile file(saveTo_);
                    if (file.open(QIODevice::WriteOnly))
                        file.write(*input_);
                }
                std::fprintf(stderr, "pdf_fuzz: an input took longer than %lld s (saved to %s)\n",
                             qlonglong(kPerInputLimit.count()), qPrintable(saveTo_));
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool armed_ = false;
    const QByteArray* input_ = nullptr;
    QString saveTo_;
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    double seconds = 10;
    uint64_t seed = 1;
    QString saveDir = QDir::tempPath();
    std::vector<QByteArray> corpus;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--seconds" && i + 1 < args.size()) {
            seconds = args[++i].toDouble();
        } else if (arg == u"--seed" && i + 1 < args.size()) {
            seed = args[++i].toULongLong();
        } else if (arg == u"--save" && i + 1 < args.size()) {
            saveDir = args[++i];
        } else {
            QStringList files;
            if (QFileInfo(arg).isDir()) {
                for (const QString& name :
                     QDir(arg).entryList({QStringLiteral("*.pdf")}, QDir::Files))
                    files << QDir(arg).filePath(name);
            } else {
                files << arg;
            }
            for (const QString& path : files) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    corpus.push_back(file.readAll());
            }
        }
    }
    if (corpus.empty()) {
        std::fprintf(stderr, "pdf_fuzz: no inputs\n");
        return 2;
    }
    Mutator mutator(seed);
    Watchdog watchdog;
    const QString savePath =
        QDir(saveDir).filePath(QStringLiteral("pdf_fuzz_input_%1.pdf").arg(qulonglong(seed)));
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(qint64(seconds * 1000));
    uint64_t runs = 0;
    size_t next = 0;
    while (runs < corpus.size() || std::chrono::steady_clock::now() < end) {
        // Every input once as it is, then mutated copies.
        const QByteArray input =
            runs < corpus.size() ? corpus[next] : mutator.mutate(corpus[next], corpus);
        next = (next + 1) % corpus.size();
        watchdog.arm(&input, savePath);
        try {
            exercise(input);
        } catch (const std::exception& e) {
            QFile file(savePath);
            if (file.open(QIODevice::WriteOnly))
                file.write(input);
            std::fprintf(stderr, "pdf_fuzz: run %llu raised %s (saved to %s)\n", qulonglong(runs),
                         e.what(), qPrintable(savePath));
            return 1;
        }
        watchdog.disarm();
        ++runs;
    }
    std::printf("pdf_fuzz: %llu inputs, seed %llu, no crash, hang or foreign error\n",
                qulonglong(runs), qulonglong(seed));
    return 0;
}
