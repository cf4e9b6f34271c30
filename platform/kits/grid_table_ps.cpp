// PostScript output of a table: every data row, with the labels, on as many letter pages as
// the rows and columns need. Columns are as wide as their longest text in a fixed-pitch font;
// columns that do not fit across a page go to a further band of pages.
#include "kits/grid_table.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kits {
namespace {

// Measures each column by its longest cell or label, splits the columns into bands that fit the
// page width and the rows into runs that fit its height, then prints band after band, each with
// all its rows. Text goes through ps_string, which calls latin1, into the prolog's txt procedure.
// Lengths are in points and y grows upwards, so rows step down from the top margin. Prolog and
// setup must precede the pages that use their definitions.
constexpr double page_width = 612;
constexpr double page_height = 792;
constexpr double pitch = 0.6; // advance of a Courier character, in ems
constexpr double pad = 3;

// Latin-1 for the fonts' ISO Latin-1 encoding: two-byte UTF-8 sequences up to U+00FF become
// their byte, any other non-ASCII character a question mark.
std::string latin1(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch < 0x80) {
            out += char(ch);
            continue;
        }
        std::size_t extra = ch >= 0xf0 ? 3 : ch >= 0xe0 ? 2 : ch >= 0xc0 ? 1 : 0;
        // Only the lead bytes C2 and C3 encode U+0080 to U+00FF: C3 A9 gives C0 | 29 = E9.
        if ((ch == 0xc2 || ch == 0xc3) && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) {
            out += char(((ch & 0x03) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3f));
            ++i;
            continue;
        }
        out += '?';
        // Skips the rest of the sequence, so E2 82 AC yields one question mark, but stops at a
        // byte that is no continuation and so keeps the next character.
        while (extra-- > 0 && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80)
            ++i;
    }
    return out;
}

std::string ps_string(const std::string &utf8) {
    std::string out = "(";
    for (unsigned char ch : latin1(utf8)) {
        if (ch == '(' || ch == ')' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20 || ch >= 0x7f) {
            char buf[5];
            // Three digits even for small values, so a digit that follows in the text does not
            // join the escape; E9 becomes \351.
            std::snprintf(buf, sizeof buf, "\\%03o", ch);
            out += buf;
        } else {
            out += char(ch);
        }
    }
    return out + ")";
}

// Operands are popped last first, hence the reversed defs. The procedure cell finds its fill flag
// beneath x y w h, so the flag is pushed before the numbers. In txt, grestore lifts the clip
// again.
const char *const prolog = "/cell { % x y w h fill\n"
                           "  4 dict begin /h exch def /w exch def /y exch def /x exch def\n"
                           "  { gsave x y w h rectfill grestore } if\n"
                           "  x y w h rectstroke end } bind def\n"
                           "/txt { % clip: x y w h, baseline: bx by, string, font\n"
                           "  8 dict begin /f exch def /s exch def /by exch def /bx exch def\n"
                           "  /h exch def /w exch def /y exch def /x exch def\n"
                           "  gsave newpath x y w h rectclip f setfont bx by moveto s show\n"
                           "  grestore end } bind def\n";

} // namespace

bool GridTable::print_postscript(std::FILE *out,
                                 const std::vector<std::pair<int, int>> &options) const {
    if (out == nullptr)
        return false;
    double margin = 18, size = 12;
    bool labels = true;
    // Later entries override earlier ones; unknown codes and values out of range are ignored. A
    // margin of 199 still leaves 612 - 398 = 214 points of width.
    for (auto [code, value] : options) {
        if (code == ps_margin && value >= 0 && value < 200)
            margin = value;
        else if (code == ps_font_size && value > 0 && value <= 72)
            size = value;
        else if (code == ps_labels)
            labels = value != 0;
    }
    // Placeholder rows and columns past the print extent stay off the page.
    const int rows = print_rows_ >= 0 ? std::min(print_rows_, rows_) : rows_;
    const int columns = print_columns_ >= 0 ? std::min(print_columns_, columns_) : columns_;
    bool col_labels = labels && have_column_labels_;
    bool row_labels = labels && have_row_labels_;
    double char_w = pitch * size, row_h = size * 1.5;
    double usable_w = page_width - 2 * margin, usable_h = page_height - 2 * margin;
    // Here y is the bottom edge of the row: at size 12 the row is 18 high and the baseline lies 3
    // + 2.4 = 5.4 above it.
    auto baseline = [&](double y) { return y + (row_h - size) / 2 + size * 0.2; };

    // Ten bytes of text at size 12 give 10 * 7.2 + 6 = 78 points. The cap of half the usable width
    // lets the label column and any one column share a page; txt clips what is longer.
    auto width_of = [&](std::size_t chars) {
        return std::min(std::max<double>(double(chars), 1) * char_w + 2 * pad, usable_w / 2);
    };
    std::vector<double> widths(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        std::size_t longest = col_labels ? column_labels_[std::size_t(c)].size() : 0;
        for (int r = 0; r < rows; ++r)
            longest = std::max(longest, cell(r, c).text.size());
        widths[std::size_t(c)] = width_of(longest);
    }
    double label_w = 0;
    if (row_labels) {
        std::size_t longest = 0;
        for (int r = 0; r < rows; ++r)
            longest = std::max(longest, row_labels_[std::size_t(r)].size());
        label_w = width_of(longest);
    }
    // Bands of columns that fit across a page.
    std::vector<std::pair<int, int>> bands;
    for (int c = 0; c < columns;) {
        double used = label_w;
        int first = c;
        // The first column of a band is taken whatever its width, so the loop always advances.
        // With 576 usable points, no labels and three columns of 250, the bands are [0, 2) and [2,
        // 3).
        while (c < columns && (c == first || used + widths[std::size_t(c)] <= usable_w))
            used += widths[std::size_t(c++)];
        bands.emplace_back(first, c);
    }
    if (bands.empty())
        bands.emplace_back(0, 0);
    // At size 12 and margin 18, 756 points hold 42 rows, or 41 under column labels; 100 rows then
    // need (100 + 40) / 41 = 3 pages. A table without rows still makes one page.
    int per_page = std::max(1, int((usable_h - (col_labels ? row_h : 0)) / row_h));
    int row_pages = std::max(1, (rows + per_page - 1) / per_page);
    int pages = row_pages * int(bands.size());

    std::fprintf(out, "%%!PS-Adobe-3.0\n%%%%Creator: qx table\n%%%%Pages: %d\n", pages);
    std::fprintf(out, "%%%%BoundingBox: 0 0 %d %d\n%%%%DocumentNeededResources: font Courier "
                      "Courier-Bold\n%%%%EndComments\n%%%%BeginProlog\n%s%%%%EndProlog\n",
                 int(page_width), int(page_height), prolog);
    // Copies each font without its FID entry, which definefont sets itself, and gives the copy the
    // encoding that the bytes from latin1 rely on.
    std::fprintf(out, "%%%%BeginSetup\n/latin1 { findfont dup length dict begin\n"
                      "  { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
                      "  /Encoding ISOLatin1Encoding def currentdict end definefont } bind def\n"
                      "/body /Courier-L1 /Courier latin1 %g scalefont def\n"
                      "/head /Courier-Bold-L1 /Courier-Bold latin1 %g scalefont def\n"
                      "0.5 setlinewidth\n%%%%EndSetup\n",
                 size, size);
    int page = 0;
    for (auto [first, last] : bands) {
        for (int rp = 0; rp < row_pages; ++rp) {
            ++page;
            std::fprintf(out, "%%%%Page: %d %d\n", page, page);
            double y = page_height - margin;
            auto row_out = [&](const std::string *label_text, auto text_of, bool header) {
                // Moved down first, because y is a cell's lower edge and the boxes extend upwards
                // from it.
                y -= row_h;
                double x = margin;
                const char *font = header ? "head" : "body";
                if (row_labels) {
                    std::fprintf(out, "0.85 setgray true %g %g %g %g cell 0 setgray\n", x, y,
                                 label_w, row_h);
                    if (label_text != nullptr)
                        std::fprintf(out, "%g %g %g %g %g %g %s head txt\n", x, y, label_w,
                                     row_h, x + pad, baseline(y), ps_string(*label_text).c_str());
                    x += label_w;
                }
                for (int c = first; c < last; ++c) {
                    double w = widths[std::size_t(c)];
                    std::fprintf(out, "%s %g %g %g %g cell 0 setgray\n",
                                 header ? "0.85 setgray true" : "false", x, y, w, row_h);
                    std::fprintf(out, "%g %g %g %g %g %g %s %s txt\n", x, y, w, row_h, x + pad,
                                 baseline(y), ps_string(text_of(c)).c_str(), font);
                    x += w;
                }
            };
            if (col_labels)
                row_out(nullptr, [&](int c) { return column_labels_[std::size_t(c)]; }, true);
            for (int r = rp * per_page; r < std::min(rows, (rp + 1) * per_page); ++r) {
                const std::string *l = row_labels && std::size_t(r) < row_labels_.size()
                                           ? &row_labels_[std::size_t(r)]
                                           : nullptr;
                row_out(l, [&](int c) { return cell(r, c).text; }, false);
            }
            std::fprintf(out, "showpage\n");
        }
    }
    std::fprintf(out, "%%%%Trailer\n%%%%EOF\n");
    // A stream's error flag stays set, so one test covers the writes above, and the flush brings
    // out errors still waiting in the buffer.
    return std::ferror(out) == 0 && std::fflush(out) == 0;
}

} // namespace kits
