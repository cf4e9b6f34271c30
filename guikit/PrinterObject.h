// Printer objects: what is to be printed and how. They write the print file (a table as
// PostScript or as tab-separated text) and hand it to the print spooler or copy it to a file
// the user named. The text of the last failure stays in error_message_g for the print dialog.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdio>
#include <string>

class Table;
namespace kits {
class GridTable;
}

// The last failure's text, or null.
extern char *error_message_g;
void set_error_message(const char *text);

class PrinterObjectBase {
public:
    PrinterObjectBase();
    virtual ~PrinterObjectBase();
    PrinterObjectBase(const PrinterObjectBase &) = delete;
    PrinterObjectBase &operator=(const PrinterObjectBase &) = delete;

    // 1 on success, 0 on failure with error_message_g set.
    virtual int create_ps_file() = 0;
    virtual int create_text_file() = 0;
    virtual void remove_file();

    // A null name or "default" means the spooler's default destination.
    void set_printer(const char *name);
    // A null or empty title means no banner title.
    void set_title(const char *title);
    void set_copies(int copies) { copies_ = copies; }
    // 0 text, 1 PostScript; other values are ignored.
    void set_print_type(int type);

    int print_to_printer(char *unused = nullptr);
    int print_to_file(char *path);
    static int copy_file(const char *source, const char *destination);

    const std::string &file() const { return file_; }
    const std::string &printer() const { return printer_; }
    const std::string &title() const { return title_; }
    int copies() const { return copies_; }
    int print_type() const { return print_type_; }

protected:
    // A fresh private print file (mode 0600) opened for writing, or -1; file_ names it.
    int open_print_file();

    std::string title_;
    std::string file_;
    std::string printer_;
    int print_type_ = 0;
    int copies_ = 1;
    // False when the print file is the user's own: it is then never moved, emptied or removed.
    bool own_print_file_ = true;
};

// Prints a file that already exists and never moves, empties or removes it.
class PrinterObjectFile : public PrinterObjectBase {
public:
    PrinterObjectFile();
    explicit PrinterObjectFile(const char *path);
    void set_file(const char *path);
    int create_ps_file() override { return 1; }
    int create_text_file() override { return 1; }
    void remove_file() override {}
};

class PrinterObjectTable : public PrinterObjectBase {
public:
    PrinterObjectTable() = default;
    explicit PrinterObjectTable(Table &table);
    explicit PrinterObjectTable(Widget table) : table_(table) {}
    void set_table(Table &table);
    void set_table(Widget table) { table_ = table; }
    int create_ps_file() override;
    int create_text_file() override;

private:
    // The fresh print file and the table's kit, or null with the failure's text set.
    std::FILE *open_table_file(kits::GridTable *&grid);
    Widget table_ = nullptr;
};
