#pragma once

// The two switches of the PDF compare view: what a drag does on the rendered
// pages, and whether the view shows the rendered pages or the text diff of the
// extracted blocks.

#include <QString>

namespace kestrany {

// Pan drags move the pages; select drags select text.
enum class PdfViewMode { pan, select };

enum class PdfContentMode { rendered, text };

// "PdfViewMode.pan", "PdfContentMode.text" and so on.
QString toString(PdfViewMode mode);
QString toString(PdfContentMode mode);

} // namespace kestrany
