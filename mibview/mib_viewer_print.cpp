// File > Print... of a table viewer: one print dialog and one table printer for the whole
// program, made by the first print and pointed at the table of the viewer that prints.
#include "mib_viewer.h"

#include "viewer_commands.h"

#include "guikit/PrintOptionDialog.h"
#include "guikit/PrinterObject.h"
#include "guikit/application.h"

// Kept for the life of the program: a second print reuses them.
PrintOptionDialog* thePrintOptionDialog_g = nullptr;
PrinterObjectTable* thePrinterObjectTable_g = nullptr;

void ViewerPrintCmd::doit() {
    if (thePrintOptionDialog_g == nullptr) {
        // Never deleted: the program ends through exit, with its widgets still up.
        thePrintOptionDialog_g = new PrintOptionDialog;
        thePrinterObjectTable_g = new PrinterObjectTable;
        thePrintOptionDialog_g->create(theApplication_g->baseWidget(),
                                       const_cast<char*>("Print Dialog"));
    }
    thePrinterObjectTable_g->set_table(viewer_->getTableWidget());
    thePrintOptionDialog_g->start_print_option_dialog(thePrinterObjectTable_g, nullptr);
}
