// A data sheet on its own window for the end-to-end tests: three columns of ifEntry and three
// rows (an editable column's label is printed with a "*"). It prints what the sheet tells its owner
// and answers commands read from a FIFO (the first argument): "where R C" prints the root position
// of a cell or label, "state" the selection, "shift column|row N BY", "unselect", "value R C",
// "save PATH".
#include "data_sheet.h"

#include "vqa/syntax.h"

#include <Xbae/Matrix.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Points at the sheet that lives in main, so that the command functions, which are given no sheet,
// can reach it. It is set before the FIFO's input handler is added, so a command never finds it
// null.
DataSheet* sheet_g = nullptr;
// Bytes read from the FIFO that no newline has ended yet. A command split over two reads is joined
// here.
std::string pending_g;

// The flush matters when stdout is a pipe: it is then fully buffered, and a test waiting for the
// line would not see it. The char is promoted to int, so it prints as a number.
void rowCB(void*, char any) {
    std::printf("row-selection %d\n", any), std::fflush(stdout);
}
void columnCB(void*, char any) {
    std::printf("column-selection %d\n", any), std::fflush(stdout);
}
void modifyCB(void*, int r, int c) {
    std::printf("modify %d %d\n", r, c), std::fflush(stdout);
}

// A null widget gives false, so callers can pass the result of XtNameToWidget unchecked. The
// widget must be realized, since the translation starts from its window.
bool rootOf(Widget w, int x, int y, int& rx, int& ry) {
    if (!w)
        return false;
    Window child;
    return XTranslateCoordinates(XtDisplay(w), XtWindow(w), DefaultRootWindow(XtDisplay(w)), x, y,
                                 &rx, &ry, &child) != 0;
}

// A few pixels into a cell, a row label (column -1), a column label (row -1) or the corner.
bool where(int row, int column, int& rx, int& ry) {
    Widget m = sheet_g->table()->widget();
    int cx = 0, cy = 0;
    // A label has no cell of its own, so an index of -1 is replaced by 0 and that cell supplies
    // the coordinate the label shares with it. For "where 2 -1", cell 2 0 gives the y and the row
    // label clip gives the x further down.
    if (!XbaeMatrixRowColToXY(m, row >= 0 ? row : 0, column >= 0 ? column : 0, &cx, &cy))
        return false;
    if (!rootOf(XtNameToWidget(m, "clip"), cx + 5, cy + 5, rx, ry))
        return false;
    int lx = 0, ly = 0;
    // Only x is replaced; y stays that of the row's first cell. The corner (-1 -1) passes through
    // both this branch and the next, so neither of its coordinates comes from the cell.
    if (column < 0) {
        if (!rootOf(XtNameToWidget(m, "rowlabelclip"), 5, 0, lx, ly))
            return false;
        rx = lx;
    }
    if (row < 0) {
        if (!rootOf(XtNameToWidget(m, "columnlabelclip"), 0, 5, lx, ly))
            return false;
        ry = ly;
    }
    return true;
}

// An empty selection prints the name alone. A caller that continues a line puts the separating
// space into the name.
void list(const char* name, const std::vector<int>& v) {
    std::printf("%s", name);
    for (int i : v)
        std::printf(" %d", i);
}

// Runs one command line and flushes its answer. Numbers that are missing stay 0, so a bare "where"
// asks for cell 0 0, and an unknown verb prints nothing.
void command(const std::string& line) {
    std::istringstream in(line);
    std::string verb, what;
    in >> verb;
    if (verb == "where") {
        int r = 0, c = 0, x = 0, y = 0;
        in >> r >> c;
        if (where(r, c, x, y))
            std::printf("at %d %d\n", x, y);
        else
            std::printf("at none\n");
    } else if (verb == "state") {
        // The whole state goes on one line: selected rows, selected columns, the last row and
        // column, the column labels, then a bar and the row titles. The bar keeps the two groups
        // of labels apart.
        list("rows", sheet_g->selectedRows());
        list(" columns", sheet_g->selectedColumns());
        std::printf(" last %d %d labels", sheet_g->lastRow(), sheet_g->lastColumn());
        for (int c = 0; c < sheet_g->getNumColumns(); ++c)
            std::printf(" %s%s", sheet_g->getAttribute(c).c_str(),
                        sheet_g->isColumnEditable(c) ? "*" : "");
        std::printf(" |");
        for (int r = 0; r < sheet_g->getNumRows(); ++r)
            std::printf(" %s", sheet_g->getRowTitle(r).c_str());
        std::printf("\n");
    } else if (verb == "shift") {
        int n = 0, by = 0;
        in >> what >> n >> by;
        if (what == "column")
            sheet_g->shiftColumnRight(n, by);
        else
            sheet_g->shiftRowDown(n, by);
        std::printf("shifted\n");
    } else if (verb == "unselect") {
        sheet_g->unselectAll();
        std::printf("unselected\n");
    } else if (verb == "save") {
        std::string path;
        in >> path;
        // The path is read as one word, so it cannot hold a space. The stream closes at the end of
        // this branch, before the flush that ends the function, so over a pipe "saved" goes out
        // after the file is written.
        std::ofstream out(path);
        sheet_g->save(out);
        std::printf("saved\n");
    } else if (verb == "value") {
        int r = 0, c = 0;
        in >> r >> c;
        std::printf("value %s\n", sheet_g->getValue(r, c).c_str());
    }
    std::fflush(stdout);
}

// Called by Xt when the FIFO has data. It takes at most 512 bytes a call; what is left makes Xt
// call again.
void inputCB(XtPointer, int* fd, XtInputId*) {
    char buf[512];
    ssize_t n = read(*fd, buf, sizeof buf);
    if (n <= 0)
        return;
    pending_g.append(buf, std::size_t(n));
    std::size_t nl;
    // One read may bring several commands, or one and a half: each complete line runs in order and
    // the rest waits in pending_g.
    while ((nl = pending_g.find('\n')) != std::string::npos) {
        std::string line = pending_g.substr(0, nl);
        pending_g.erase(0, nl + 1);
        command(line);
    }
}

// Builds the seven fields of a column, each followed by a backspace: path, class, attribute, three
// fixed fields and the editable word.
std::string spec(const char* path, const char* cls, const char* attribute, const char* editable) {
    return std::string(path) + "\b" + cls + "\b" + attribute + "\bNONE\b-1\b0\b" + editable + "\b";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: data_sheet_demo <command fifo>\n");
        return 1;
    }
    vqa_schema::ensure_loaded();
    XtAppContext app;
    Widget top =
        XtVaAppInitialize(&app, "DataSheetDemo", nullptr, 0, &argc, argv, nullptr, XmNtitle,
                          "Data Sheet Demo", XmNwidth, 520, XmNheight, 240, nullptr);
    Widget form = XmCreateForm(top, const_cast<char*>("form"), nullptr, 0);
    XtManageChild(form);
    DataSheet sheet(form, "sheet", nullptr, 0);
    sheet_g = &sheet;
    XtVaSetValues(sheet.baseWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
                  XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                  XmATTACH_FORM, XmNrightOffset, 2, nullptr);
    sheet.registerRowSelectionCB(rowCB, nullptr);
    sheet.registerColumnSelectionCB(columnCB, nullptr);
    sheet.registerModifyCB(modifyCB, nullptr);
    const char* path = "ifEntryId|ifTableId";
    sheet.addColumns({spec(path, "ifEntry", "\"VEZUIF-MIB\":ifDescr", "True"),
                      spec(path, "ifEntry", "\"VEZUIF-MIB\":ifMtu", "true"),
                      spec(path, "ifEntry", "\"VEZUIF-MIB\":ifLastChange", "False")},
                     -1);
    // Rows and columns are both added before the values, because setValue addresses a cell by its
    // row and column index.
    sheet.addRows({"eth0", "eth1", "lo"}, -1);
    sheet.setValue(0, 0, "uplink", nullptr);
    sheet.setValue(0, 1, "1500", nullptr);
    sheet.setValue(1, 1, "9000", nullptr);

    // Opening a FIFO for reading and writing does not wait for a writer on Linux, and since the
    // demo then counts as a writer itself, a test that closes its end causes no end of file.
    // O_NONBLOCK keeps a read from stopping the event loop.
    int fd = open(argv[1], O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    XtAppAddInput(app, fd, reinterpret_cast<XtPointer>(XtInputReadMask), inputCB, nullptr);
    XtRealizeWidget(top);
    // Printed after the widgets are realized, since "where" needs their windows. A test can wait
    // for this line before it sends commands.
    std::printf("ready\n");
    std::fflush(stdout);
    XtAppMainLoop(app);
}
