// Printer objects with stand-ins for the spooler and the text converter on PATH: the text and
// PostScript print files, lp's arguments one by one, the converter under a foreign locale, and
// copying to a file the user named.
#include <gtest/gtest.h>

#include "PrinterObject.h"
#include "Table.h"
#include "test_files.h"
#include "xvfb_session.h"

#include <Xm/Form.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using guikit_testing::read_file;
using guikit_testing::write_script;

class Printing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        // The process id and test name keep parallel runs and neighbouring tests out of each
        // other's files.
        dir = fs::temp_directory_path() / ("qx_print_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()
                                               ->current_test_info()
                                               ->name());
        fs::create_directories(dir / "bin");
        // lp records each argument on a line of its own, then what it read.
        write_script(dir / "bin/lp", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                         (dir / "lp.args").string() +
                                         "\nif [ -t 0 ]; then :; else cat > " +
                                         (dir / "lp.stdin").string() + "; fi\nexit ${LP_EXIT:-0}\n");
        // The prefix marks text that has passed through the converter, so a test can tell it from
        // text sent straight to lp.
        write_script(dir / "bin/lochpr", "printf 'converted:'; cat \"$1\"\n");
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        old_path = std::getenv("PATH");
        setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
        unsetenv("LANG");
        unsetenv("LP_EXIT");
        unsetenv("QX_TEXT_TO_PS");

        shell = x.new_shell();
        Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr);
        table.set_parent(form);
        table.create_table(10, 3);
        table.set_num_cols(3);
        // Rows must exist before their cells, as create_cell refuses a row that has not been
        // added.
        table.add_row(0);
        table.add_row(1);
        char ab[] = "a b", c[] = "c", tab[] = "x\ty", plain[] = "z";
        table.create_cell(0, 0, ab);
        table.create_cell(0, 1, c); // column 2 of row 0 has no value
        table.create_cell(1, 0, tab);
        table.create_cell(1, 2, plain);
        XtRealizeWidget(shell);
        x.flush();
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        XtDestroyWidget(shell);
        x.flush();
        fs::remove_all(dir);
    }
    // The script truncates lp.args on each run, so this holds the arguments of the latest call
    // only.
    std::string lp_args() { return read_file(dir / "lp.args"); }

    kits::testing::XvfbSession &x = kits::testing::XvfbSession::shared();
    fs::path dir;
    std::string old_path;
    Widget shell = nullptr;
    Table table;
};

TEST_F(Printing, TextFileQuotesBlanksAndSkipsCellsWithoutValues) {
    PrinterObjectTable printer(table);
    fs::path out = dir / "table.txt";
    ASSERT_EQ(printer.print_to_file(const_cast<char *>(out.c_str())), 1) << error_message_g;
    // A value with a blank or tab is quoted, and a tab follows each value. A missing cell writes
    // nothing, not even its tab, so z from column 2 comes second on its line.
    EXPECT_EQ(read_file(out), "\"a b\"\tc\t\n\"x\ty\"\tz\t\n");
    printer.remove_file();
    // The printer still knows the name after removal, and the copy in out is a separate file.
    EXPECT_FALSE(fs::exists(printer.file()));
    struct stat st {};
    printer.set_print_type(1);
    ASSERT_EQ(printer.print_to_file(const_cast<char *>(out.c_str())), 1);
    ASSERT_EQ(stat(printer.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // the print file is private
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(read_file(out).rfind("%!PS-Adobe-3.0", 0), 0u);
    // Ghostscript interprets the whole file but draws nothing; a PostScript error gives a non-zero
    // exit status.
    std::string gs = std::string(QX_GS) + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " +
                     out.string() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(gs.c_str()), 0);
    printer.set_print_type(7); // ignored
    EXPECT_EQ(printer.print_type(), 1);
}

TEST_F(Printing, LpGetsEachArgumentWholeAndTheDefaultPrinterNoDestination) {
    PrinterObjectTable printer(table);
    printer.set_copies(3);
    // A shell would split this at the semicolon. It must arrive as one argument, joined to its
    // option: "-d" plus "-dlaser; rm -rf /" is a single line in lp.args.
    printer.set_printer("-dlaser; rm -rf /");
    printer.set_title("My \"quoted\" title; $(id)");
    ASSERT_EQ(printer.print_to_printer(), 1) << error_message_g;
    EXPECT_EQ(lp_args(), "-s\n-c\n-n3\n-d-dlaser; rm -rf /\n-tMy \"quoted\" title; $(id)\n" +
                             printer.file() + "\n");
    // The name "default" drops the -d argument and an empty title drops -t, while the three copies
    // set earlier remain.
    printer.set_printer("default");
    printer.set_title("");
    ASSERT_EQ(printer.print_to_printer(), 1);
    EXPECT_EQ(lp_args(), "-s\n-c\n-n3\n" + printer.file() + "\n");

    // The lp script inherits this and exits with it, which makes the spooler fail after it has
    // taken the job.
    setenv("LP_EXIT", "1", 1);
    EXPECT_EQ(printer.print_to_printer(), 0);
    EXPECT_STREQ(error_message_g, "Print failed.");
}

TEST_F(Printing, TextUnderAForeignLocaleGoesThroughTheConverter) {
    PrinterObjectTable printer(table);
    setenv("QX_TEXT_TO_PS", (dir / "bin/lochpr").c_str(), 1);
    // These locales bypass the converter although one is set: lp gets the print file's name as its
    // last argument.
    for (const char *plain : {"C", "en_US", "en_US.UTF-8", "C.UTF-8"}) {
        setenv("LANG", plain, 1);
        ASSERT_EQ(printer.print_to_printer(), 1);
        EXPECT_EQ(lp_args(), "-s\n-c\n-n1\n" + printer.file() + "\n") << plain;
    }
    setenv("LANG", "ja_JP.eucJP", 1);
    // Earlier runs may have left this file, so it is removed to prove that the text comes from the
    // next print.
    fs::remove(dir / "lp.stdin");
    ASSERT_EQ(printer.print_to_printer(), 1) << error_message_g;
    // With no file name among the arguments, lp takes the converted text from its standard input.
    EXPECT_EQ(lp_args(), "-s\n-c\n-n1\n");
    EXPECT_EQ(read_file(dir / "lp.stdin"), "converted:\"a b\"\tc\t\n\"x\ty\"\tz\t\n");

    // A converter that is not there loses nothing: the output is kept and the user told where.
    setenv("QX_TEXT_TO_PS", (dir / "bin/missing").c_str(), 1);
    EXPECT_EQ(printer.print_to_printer(), 0);
    std::string message = error_message_g;
    std::string prefix = "Unable to run " + (dir / "bin/missing").string() +
                         ".\nThe output has been saved to ";
    ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
    // The path is known only from the message, so it is whatever follows the prefix.
    fs::path saved = message.substr(prefix.size());
    EXPECT_EQ(read_file(saved), "\"a b\"\tc\t\n\"x\ty\"\tz\t\n");
    fs::remove(saved);
}

TEST_F(Printing, FilesAreCopiedOrTheFailureSaysWhy) {
    fs::path mine = dir / "mine.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // printer reads it.
    std::ofstream(mine) << "keep me\n";
    PrinterObjectFile file(mine.c_str());
    fs::path copy = dir / "-copy.txt"; // a name that looks like an option stays a name
    ASSERT_EQ(file.print_to_file(const_cast<char *>(copy.c_str())), 1) << error_message_g;
    EXPECT_EQ(read_file(copy), "keep me\n");
    ASSERT_EQ(file.print_to_printer(), 1);
    // lp is given the user's own path, not that of a copy.
    EXPECT_EQ(lp_args(), "-s\n-c\n-n1\n" + mine.string() + "\n");
    file.remove_file();
    EXPECT_TRUE(fs::exists(mine)); // the user's file is never removed

    EXPECT_EQ(PrinterObjectBase::copy_file(mine.c_str(), (dir / "no/such/dir/x").c_str()), 0);
    EXPECT_STREQ(error_message_g, "The file you specify is not writable.");
    EXPECT_EQ(PrinterObjectBase::copy_file((dir / "absent").c_str(), copy.c_str()), 0);
    EXPECT_STREQ(error_message_g, "Temporary file is not readable.");
    PrinterObjectFile none;
    EXPECT_EQ(none.print_to_printer(), 0);
    EXPECT_STREQ(error_message_g, "_filename is NULL.");
    PrinterObjectTable no_table;
    EXPECT_EQ(no_table.print_to_printer(), 0);
    EXPECT_STREQ(error_message_g, "Table is NULL.");
    no_table.remove_file();
}

TEST_F(Printing, TheUsersFileIsNeverMovedEmptiedOrRemoved) {
    // Bytes of no particular encoding, so that only an exact copy compares equal.
    const std::string bytes("\xa4\xb3\xa4\xf3 text\0\xff\n", 12);
    fs::path mine = dir / "mine.txt";
    std::ofstream(mine, std::ios::binary) << bytes;
    PrinterObjectFile file(mine.c_str());

    // Text under a foreign locale with no converter: the output is the user's file, in place.
    setenv("LANG", "ja_JP.UTF-8", 1);
    setenv("QX_TEXT_TO_PS", (dir / "bin/missing").c_str(), 1);
    EXPECT_EQ(file.print_to_printer(), 0);
    EXPECT_EQ(std::string(error_message_g), "Unable to run " + (dir / "bin/missing").string() +
                                                ".\nThe output has been saved to " + mine.string());
    EXPECT_EQ(file.file(), mine.string());
    file.remove_file();
    // The length of 12 given for bytes keeps the NUL at index 9 and what follows it; without it
    // the string would stop there.
    EXPECT_EQ(read_file(mine), bytes);

    // Printed to a file that is the user's own, under its name or another one.
    std::string same = (dir / "." / "mine.txt").string();
    // The second spelling has an extra "." component, so comparing names would not show that
    // source and target are one file. Opening it for writing as a plain copy does would empty it
    // first.
    for (const std::string &target : {mine.string(), same}) {
        ASSERT_EQ(file.print_to_file(const_cast<char *>(target.c_str())), 1) << error_message_g;
        EXPECT_EQ(read_file(mine), bytes) << target;
    }
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    // No temporary or renamed file is left behind. The absence of lp.args also shows that lp never
    // ran, since the script creates it on every run.
    EXPECT_EQ(names, (std::vector<std::string>{"bin", "mine.txt"}));
}

} // namespace
