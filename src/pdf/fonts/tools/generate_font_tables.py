#!/usr/bin/python3
"""Writes ../font_tables_data.cpp: the constant tables of the font reader.

    src/pdf/fonts/tools/generate_font_tables.py

Sources on a Debian machine:
- the 391 CFF standard strings, StandardEncoding, the Mac OS Roman glyph names
  and the Adobe Glyph List for New Fonts: python3-fonttools;
- the advance widths of the six standard fonts (Adobe's AFM metrics, as
  groff's afmtodit copied them): groff-base, /usr/share/groff/*/font/devps.

The generated file is committed; run this only to change a table.
"""

import glob
import os
import shutil
import subprocess

from fontTools import agl
from fontTools.cffLib import cffStandardStrings
from fontTools.encodings.MacRoman import MacRoman
from fontTools.encodings.StandardEncoding import StandardEncoding

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "font_tables_data.cpp")

# The glyph names whose text the reader knows, and nothing more: names of the
# three simple encodings plus the Mac symbols. Where the glyph list gives a
# name two characters the first of these wins.
GLYPH_NAMES = """space exclam quotedbl numbersign dollar percent ampersand quotesingle quoteright
parenleft parenright asterisk plus comma hyphen period slash zero one two three four five six
seven eight nine colon semicolon less equal greater question at A B C D E F G H I J K L M N O P
Q R S T U V W X Y Z bracketleft backslash bracketright asciicircum underscore grave quoteleft a
b c d e f g h i j k l m n o p q r s t u v w x y z braceleft bar braceright asciitilde Euro
quotesinglbase florin quotedblbase ellipsis dagger daggerdbl circumflex perthousand
guilsinglleft guilsinglright quotedblleft quotedblright bullet endash emdash tilde trademark
fraction fi fl breve dotaccent ring hungarumlaut ogonek caron macron acute dieresis cedilla
minus exclamdown cent sterling currency yen brokenbar section copyright ordfeminine
guillemotleft logicalnot registered degree plusminus twosuperior threesuperior mu paragraph
periodcentered onesuperior ordmasculine guillemotright onequarter onehalf threequarters
questiondown multiply divide Scaron scaron Zcaron zcaron Ydieresis OE oe Lslash lslash dotlessi
Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla Egrave Eacute Ecircumflex
Edieresis Igrave Iacute Icircumflex Idieresis Eth Ntilde Ograve Oacute Ocircumflex Otilde
Odieresis Oslash Ugrave Uacute Ucircumflex Udieresis Yacute Thorn germandbls agrave aacute
acircumflex atilde adieresis aring ae ccedilla egrave eacute ecircumflex edieresis igrave
iacute icircumflex idieresis eth ntilde ograve oacute ocircumflex otilde odieresis oslash
ugrave uacute ucircumflex udieresis yacute thorn ydieresis notequal infinity lessequal
greaterequal partialdiff summation product pi integral Omega radical approxequal Delta lozenge
apple""".split()
CHOSEN = {"space": 0x20, "hyphen": 0x2D, "macron": 0xAF, "mu": 0xB5, "periodcentered": 0xB7,
          "fraction": 0x2044, "Omega": 0x2126, "Delta": 0x2206, "apple": 0xF8FF}

WIDTH_FILES = [("Helvetica", "HR"), ("HelveticaBold", "HB"), ("TimesRoman", "TR"),
               ("TimesBold", "TB"), ("TimesItalic", "TI"), ("TimesBoldItalic", "TBI")]


def glyph_unicode():
    assert len(GLYPH_NAMES) == 244, len(GLYPH_NAMES)
    table = []
    for name in GLYPH_NAMES:
        value = CHOSEN.get(name, (agl.LEGACY_AGL2UV.get(name) or [None])[0])
        assert value is not None, name
        table.append((name, value))
    return table


def win_ansi():
    reverse = {}
    for name, value in glyph_unicode():
        reverse.setdefault(value, name)
    names = [""] * 256
    for code in range(32, 256):
        if code in (127, 129, 141, 143, 144, 157):
            continue
        if code == 160:
            names[code] = "space"
        elif code == 173:
            names[code] = "hyphen"
        else:
            names[code] = reverse[ord(bytes([code]).decode("cp1252"))]
    return names


def mac_roman():
    names = [""] * 256
    for code in range(32, 256):
        if code == 127:
            continue
        names[code] = MacRoman[code]
    names[202] = "space"  # the no-break space, by the glyph the PDF tables give it
    return names


def standard():
    return ["" if n == ".notdef" else n for n in StandardEncoding]


def widths(stem):
    path = sorted(glob.glob("/usr/share/groff/*/font/devps/" + stem))[-1]
    result = {}
    in_charset = False
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\n")
            if line == "charset":
                in_charset = True
                continue
            if not in_charset or not line:
                continue
            fields = line.split("\t")
            if len(fields) < 5 or fields[1] == '"':
                continue
            name = fields[4]
            result.setdefault(name, int(fields[1].split(",")[0]))
    return result


def cpp_string_list(names):
    out = []
    line = "   "
    for name in names:
        item = ' "%s",' % name
        if len(line) + len(item) > 98:
            out.append(line)
            line = "   "
        line += item
    out.append(line)
    return "\n".join(out)


def main():
    enc_std, enc_win, enc_mac = standard(), win_ansi(), mac_roman()
    assert enc_std[39] == "quoteright" and enc_std[96] == "quoteleft"
    assert sum(1 for n in enc_std if n) == 149
    assert enc_win[39] == "quotesingle" and enc_win[96] == "grave" and enc_win[128] == "Euro"
    assert enc_mac[173] == "notequal" and enc_mac[176] == "infinity" and enc_mac[183] == "summation"
    assert enc_mac[128] == "Adieresis" and enc_mac[181] == "mu" and enc_mac[160] == "dagger"
    assert len(cffStandardStrings) == 391
    parts = ["// Generated by tools/generate_font_tables.py: the font reader's constant tables.",
             "// Do not edit by hand.", "", '#include "pdf/fonts/font_tables_data.h"', "",
             "namespace kestrany::font_tables {", ""]
    parts.append("const char* const kCffStandardStrings[391] = {")
    parts.append(cpp_string_list(cffStandardStrings))
    parts.append("};\n")
    for label, enc in (("kStandardEncoding", enc_std), ("kWinAnsiEncoding", enc_win),
                       ("kMacRomanEncoding", enc_mac)):
        parts.append("const char* const %s[256] = {" % label)
        parts.append(cpp_string_list(enc))
        parts.append("};\n")
    parts.append("const GlyphUnicode kGlyphUnicode[244] = {")
    for name, value in glyph_unicode():
        parts.append('    {"%s", 0x%04X},' % (name, value))
    parts.append("};\n")
    for label, stem in WIDTH_FILES:
        table = widths(stem)
        parts.append("const GlyphWidth k%sWidths[] = {" % label)
        for name in sorted(table):
            parts.append('    {"%s", %d},' % (name, table[name]))
        parts.append("};")
        parts.append("const int k%sWidthCount = %d;\n" % (label, len(table)))
    parts.append("} // namespace kestrany::font_tables")
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(parts) + "\n")
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i", OUT], check=True)


if __name__ == "__main__":
    main()
