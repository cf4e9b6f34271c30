// The staged $QX_HOME as the tools meet it: qx.cat read under the C locale through NLSPATH and
// under $QX_HOME/lib/nls, the help topics the tools ask for, every picture loaded with libXpm
// and Motif on a private X server (and shown on one contact sheet), a tool's start reading the
// catalogue, and `cmake --install` laying out the same tree.
#include <gtest/gtest.h>

#include "vqa/catalog.h"

#include "guikit/application.h"
#include "guikit/widget_utils.h"

#include "xvfb_session.h"

#include <X11/Shell.h>
#include <X11/xpm.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The pictures built into the tools.
#include "icons/mib_attr_read.xbm"
#include "icons/mib_attr_read_mask.xbm"
#include "icons/mib_attr_write.xbm"
#include "icons/mib_attr_write_mask.xbm"
#include "icons/mib_class_closed.xbm"
#include "icons/mib_class_closed_mask.xbm"
#include "icons/mib_class_open.xbm"
#include "icons/mib_class_open_mask.xbm"
#include "icons/mib_drag_attr.xbm"
#include "icons/mib_drag_attr_mask.xbm"
#include "icons/mib_drag_class.xbm"
#include "icons/mib_drag_class_mask.xbm"
#include "icons/mib_table_closed.xbm"
#include "icons/mib_table_closed_mask.xbm"
#include "icons/mib_table_open.xbm"
#include "icons/mib_table_open_mask.xbm"
#include "icons/move_down.xpm"
#include "icons/move_down_insensitive.xpm"
#include "icons/move_left.xpm"
#include "icons/move_left_insensitive.xpm"
#include "icons/move_right.xpm"
#include "icons/move_right_insensitive.xpm"
#include "icons/move_up.xpm"
#include "icons/move_up_insensitive.xpm"
#include "icons/qx_mibview_icon.xpm"
#include "icons/qx_objedit_icon.xpm"
#include "icons/qx_srvadmin_icon.xpm"
#include "icons/qx_srvadmin_params_icon.xpm"

namespace fs = std::filesystem;

namespace {

// Held as a `std::string` at namespace scope, so the `c_str()` pointers the tests take from it
// stay valid for the whole run.
const std::string home = QX_TEST_STAGED_HOME;
// Handed to `get` as the default text. Getting it back means the catalogue has no entry for that
// number, which an empty default could not tell from an entry whose text is empty.
constexpr const char* sentinel = "<built-in text>";

// Sets or unsets variables for one test and puts the old values back.
class ScopedEnv {
public:
    // Notes the present value before changing it; a null `value` unsets the variable. `nullopt`
    // records that the variable was absent, which differs from being set to nothing. The old text
    // is copied because `setenv` may invalidate the pointer `getenv` returned.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Undoes the changes newest first, so a name set twice ends at its first saved value: with A
    // absent, setting 1 and then 2 saves "absent" and "1"; going backwards restores 1 and then
    // unsets A.
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The catalogue's source as gencat reads it: (set, number) -> text with its escapes resolved.
std::map<std::pair<int, int>, std::string> read_msg_source(const std::string& path) {
    std::map<std::pair<int, int>, std::string> texts;
    std::ifstream in(path);
    std::string line;
    int set = 0;
    while (std::getline(in, line)) {
        // This test has to precede the one for '$' below, which would skip the directive and leave
        // the texts in set 0. `$set ` is five characters long, so `$set 23` leaves "23" for
        // `stoi`.
        if (line.rfind("$set ", 0) == 0) {
            set = std::stoi(line.substr(5));
            continue;
        }
        // Blank lines and the remaining '$' lines hold no number, and `stoi` throws when it finds
        // no digits.
        if (line.empty() || line[0] == '$')
            continue;
        size_t sp = line.find(' ');
        int number = std::stoi(line.substr(0, sp));
        size_t q = line.find('"', sp);
        std::string text;
        // Copies from behind the opening quote up to the first quote that is not escaped; whatever
        // follows the closing quote is ignored.
        for (size_t i = q + 1; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] != '\\') {
                text += line[i];
                continue;
            }
            // Steps over the backslash, so an escaped quote is consumed here and never meets the
            // loop's end test. `\n` and `\t` become control characters and other characters stand
            // for themselves: `a\"b\n` yields a, a quote, b and a newline.
            char c = line[++i];
            text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
        // A number repeated within a set keeps its last text.
        texts[{set, number}] = text;
    }
    return texts;
}

TEST(QxCatalog, EveryTextOfTheSourceReadsBackUnderTheCLocaleThroughNlspath) {
    ScopedEnv env;
    // LC_ALL would override LANG, so it is unset. QX_HOME points at a path meant not to exist,
    // which leaves NLSPATH as the way to the catalogue.
    env.set("LANG", "C");
    env.set("LC_ALL", nullptr);
    // `%N` stands for the catalogue's name, so "qx.cat" is looked for as lib/nls/qx.cat under the
    // staged home.
    env.set("NLSPATH", (home + "/lib/nls/%N").c_str());
    env.set("QX_NLS_DIR", nullptr);
    env.set("QX_HOME", "/nonexistent");
    MessageCatalog cat("qx.cat");
    ASSERT_TRUE(cat.is_open());

    auto texts = read_msg_source(std::string(QX_TEST_DATA_DIR) + "/nls/qx.msg");
    std::set<int> sets;
    for (const auto& [key, text] : texts) {
        // A non-fatal check, so one run reports all the texts that differ and not just the first.
        EXPECT_EQ(cat.get(key.first, key.second, sentinel), text)
            << "set " << key.first << " number " << key.second;
        sets.insert(key.first);
    }
    // The loop above would pass on an empty map. The exact list of sets and the lower bound on the
    // count show that the source was really parsed.
    EXPECT_EQ(sets, (std::set<int>{1, 8, 9, 23, 28}));
    EXPECT_GT(texts.size(), 600u);
}

// Here the sentinel is the wanted answer: the number must be absent, so that a call site's own
// default is what `get` gives it. The exact texts checked after the loop show that the catalogue
// was in fact readable.
TEST(QxCatalog, NumbersWithTwoBuiltInTextsAreLeftToEachCallSite) {
    ScopedEnv env;
    env.set("NLSPATH", (home + "/lib/nls/%N").c_str());
    MessageCatalog cat("qx.cat");
    ASSERT_TRUE(cat.is_open());
    // Each of these carries different defaults in different places; the about text (8/550)
    // carries the version, which the tools take from one place.
    for (auto [set, number] : {std::pair{9, 67},
                               {9, 150},
                               {9, 151},
                               {9, 155},
                               {9, 207},
                               {9, 209},
                               {9, 235},
                               {9, 236},
                               {9, 239},
                               {9, 260},
                               {9, 280},
                               {23, 827},
                               {28, 230},
                               {8, 550}})
        EXPECT_STREQ(cat.get(set, number, sentinel), sentinel) << set << "/" << number;
    // A few texts whose exact form matters: two blanks, an embedded quote, a newline.
    EXPECT_STREQ(cat.get(9, 65, sentinel), "Not authorized to run  SNMP Data!");
    // The stored texts are format strings. `get` receives no arguments for them, so each `%s` must
    // come back as it stands.
    EXPECT_STREQ(cat.get(9, 270, sentinel), "Device \"%s\" does not support attribute %s");
    EXPECT_STREQ(cat.get(8, 108, sentinel), "popen() error.\nCan't find default printer.");
    EXPECT_STREQ(cat.get(8, 800, sentinel), "Lumarin QX %s: Login Window");
}

TEST(QxCatalog, FoundUnderQxHomeWithoutNlspath) {
    ScopedEnv env;
    env.set("NLSPATH", nullptr);
    env.set("QX_NLS_DIR", nullptr);
    env.set("QX_HOME", home.c_str());
    MessageCatalog cat("qx.cat");
    ASSERT_TRUE(cat.is_open());
    // Checks which file was opened, since being open alone would not show that the search went
    // through QX_HOME.
    EXPECT_EQ(cat.path(), home + "/lib/nls/qx.cat");
    EXPECT_STREQ(cat.get(23, 801, sentinel), "Netglass - Object Properties");
}

// The help file's topics, read as the viewer reads them.
std::map<int, std::pair<std::string, std::string>> read_topics(const std::string& path) {
    std::map<int, std::pair<std::string, std::string>> topics;
    std::ifstream in(path);
    std::string line;
    // -1 means that no topic has begun, so lines before the first `.topic` are dropped.
    int current = -1;
    while (std::getline(in, line)) {
        if (line.rfind(".topic ", 0) == 0) {
            std::istringstream ls(line.substr(7));
            // Takes the number, then skips the blanks before the rest of the line: `.topic 1290
            // Object Properties` gives 1290 and "Object Properties". A title may thus contain
            // blanks.
            ls >> current;
            std::string title;
            std::getline(ls >> std::ws, title);
            // A repeated number is reported but reading goes on: the later title replaces the
            // earlier one and the body lines are appended to the same topic.
            EXPECT_EQ(topics.count(current), 0u) << "topic " << current << " twice";
            topics[current].first = title;
        } else if (current >= 0) {
            // `getline` strips the line end, so it is put back and counts towards the body size
            // tested below.
            topics[current].second += line + "\n";
        }
    }
    return topics;
}

TEST(QxHelpFile, HoldsEveryTopicTheToolsAskFor) {
    auto topics = read_topics(home + "/help/qx_manual.hlp");
    // Login, contents and filter editor; the file chooser; the object configuration tool's
    // windows; the browser's add-device and poll windows; the print dialog; the Help menu.
    for (int n :
         {10, 400, 1290, 1340, 1140, 1800, 1810, 1850, 3590, 20, 3800, 7960, 3630, 3810, 3610}) {
        // Must stop the test before `topics[n]` is used, because `operator[]` would add an empty
        // topic for a missing number.
        ASSERT_EQ(topics.count(n), 1u) << "topic " << n;
        EXPECT_FALSE(topics[n].first.empty()) << "topic " << n;
        EXPECT_GT(topics[n].second.size(), 80u) << "topic " << n;
    }
}

// The staged viewer (bin/hyperhelp) shows a topic of the staged help file.
TEST(QxHelpFile, StagedViewerShowsATopic) {
    xvfb::Session x;
    ASSERT_FALSE(x.display().empty());
    Display* dpy = XOpenDisplay(x.display().c_str());
    ASSERT_NE(dpy, nullptr);
    // The child only prepares its arguments and replaces itself with the viewer. If `execl`
    // returns, it has failed, and `_exit` ends the child at once so that it does not carry on as a
    // second copy of the test program.
    pid_t pid = ::fork();
    if (pid == 0) {
        std::string viewer = home + "/bin/hyperhelp", file = home + "/help/qx_manual.hlp";
        ::setenv("DISPLAY", x.display().c_str(), 1);
        // As the help client starts it.
        ::execl(viewer.c_str(), viewer.c_str(), "-d", "67890", "-s", "0", "-display",
                x.display().c_str(), "-c", "1290", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    Window shown = 0;
    // The steady clock keeps the 30-second limit independent of changes to the system time.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!shown && std::chrono::steady_clock::now() < end) {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        // Only direct children of the root are listed. Top-level windows are found there as long
        // as no window manager has reparented them.
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n)) {
            for (unsigned i = 0; i < n; ++i) {
                char* name = nullptr;
                XWindowAttributes a;
                if (XFetchName(dpy, kids[i], &name) && name) {
                    // The title alone is not enough: a window can carry its name before it is
                    // mapped, and a screenshot needs it viewable.
                    if (std::string(name) == "Help: Object Properties" &&
                        XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable)
                        shown = kids[i];
                    XFree(name);
                }
            }
            if (kids)
                XFree(kids);
        }
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Not fatal, so the viewer is still stopped and reaped below. The text after `<<` is evaluated
    // only on failure, so the picture of the whole screen is taken just then.
    EXPECT_NE(shown, 0u) << "no window titled with topic 1290; the screen: "
                         << xvfb::screenshot(x.display(), 0, "qx-home-help-1290-missing");
    if (shown) {
        EXPECT_FALSE(xvfb::screenshot(x.display(), shown, "qx-home-help-1290").empty());
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    XCloseDisplay(dpy);
}

// Runs a program and waits for it (bounded); its exit status, or -1.
int run(const std::vector<std::string>& argv) {
    return xvfb::run(argv, {}, 120000);
}

// Relative paths of everything under dir, links as links.
std::set<std::string> tree(const fs::path& dir) {
    // The iterator does not descend into linked directories by default, and `lexically_relative`
    // works on the text of the path without resolving links. /h/bin/hyperhelp under /h therefore
    // becomes bin/hyperhelp, whatever it points to.
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.insert(e.path().lexically_relative(dir).string());
    return out;
}

TEST(QxHomeInstall, LaysOutTheStagedTree) {
    // `mkdtemp` overwrites the X's in place, so this has to be a writable array and `prefix` may
    // be built from it only afterwards.
    char tmpl[] = "/tmp/qx_home_install_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    fs::path prefix = tmpl;
    ASSERT_EQ(run({QX_TEST_CMAKE, "--install", QX_TEST_BUILD_DIR, "--prefix", prefix.string()}), 0);
    std::set<std::string> staged = tree(home), installed = tree(prefix);
    for (const std::string& path : staged)
        EXPECT_EQ(installed.count(path), 1u) << path << " staged but not installed";
    // Beyond the staged tree only programs (the viewer beside its link) and manual pages.
    for (const std::string& path : installed) {
        // `rfind(..., 0) != 0` asks whether the path does not begin with the word. An extra
        // bin/qx_helpview is accepted, while an extra lib/nls/other.cat is a failure.
        if (!staged.count(path) && path.rfind("bin", 0) != 0 && path.rfind("share", 0) != 0) {
            ADD_FAILURE() << path << " installed but not staged";
        }
    }
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1/qx_netmapd.1"));
    EXPECT_TRUE(fs::is_symlink(prefix / "bin/hyperhelp"));
    // The target is relative, so the link keeps working when the tree is installed under another
    // prefix.
    EXPECT_EQ(fs::read_symlink(prefix / "bin/hyperhelp"), "qx_helpview");
    // `access` follows the link, so this also proves that the program it names lies beside it and
    // can be run.
    EXPECT_EQ(::access((prefix / "bin/hyperhelp").c_str(), X_OK), 0);
    EXPECT_EQ(::access((home + "/bin/hyperhelp").c_str(), X_OK), 0);
    fs::remove_all(prefix);
}

// The tree's bitmaps: the mask marks the pixels outside the icon, so no outline pixel may
// be in it; the drag icons' mask marks the icon, so it must hold every outline pixel.
TEST(QxPictureData, BitmapMasksFitTheirOutlines) {
    struct Pair {
        const char* name;
        const unsigned char *bits, *mask;
        // Taken with `sizeof` in the table, where the arrays are still visible; through the
        // pointers above it would give the size of a pointer. Rows are padded to whole bytes, so
        // 20 by 16 pixels take 3 * 16 = 48 bytes.
        int bytes;
        // True when the mask marks what lies outside the icon, false when it marks the icon
        // itself. It selects which of the two tests each byte must pass.
        bool outside;
    };
    const Pair pairs[] = {
        {"class closed", mib_class_closed_bits, mib_class_closed_mask_bits,
         sizeof mib_class_closed_bits, true},
        {"class open", mib_class_open_bits, mib_class_open_mask_bits, sizeof mib_class_open_bits,
         true},
        {"table closed", mib_table_closed_bits, mib_table_closed_mask_bits,
         sizeof mib_table_closed_bits, true},
        {"table open", mib_table_open_bits, mib_table_open_mask_bits, sizeof mib_table_open_bits,
         true},
        {"attribute writable", mib_attr_write_bits, mib_attr_write_mask_bits,
         sizeof mib_attr_write_bits, true},
        {"attribute read-only", mib_attr_read_bits, mib_attr_read_mask_bits,
         sizeof mib_attr_read_bits, true},
        {"attribute drag", mib_drag_attr_bits, mib_drag_attr_mask_bits, sizeof mib_drag_attr_bits,
         false},
        {"class drag", mib_drag_class_bits, mib_drag_class_mask_bits, sizeof mib_drag_class_bits,
         false},
    };
    for (const Pair& p : pairs) {
        int outline = 0;
        for (int i = 0; i < p.bytes; ++i) {
            // Counts the set pixels while each byte is compared. Outline 0x0C against an outside
            // mask 0xF0 passes, whereas 0x1C would leave 0x10 and fail.
            outline += __builtin_popcount(p.bits[i]);
            if (p.outside)
                EXPECT_EQ(p.bits[i] & p.mask[i], 0) << p.name << " byte " << i;
            else
                EXPECT_EQ(p.bits[i] & ~p.mask[i], 0) << p.name << " byte " << i;
        }
        // A blank bitmap would pass both mask tests, so a minimum number of outline pixels is
        // required.
        EXPECT_GT(outline, 20) << p.name;
    }
    // `put_builtins` passes these sizes as plain numbers; if one of these four headers changes
    // size, the build stops here instead of the data being read with wrong row lengths.
    static_assert(mib_class_closed_width == 20 && mib_class_closed_height == 16);
    static_assert(mib_table_open_width == 20 && mib_table_open_height == 16);
    static_assert(mib_attr_write_width == 20 && mib_attr_write_height == 20);
    static_assert(mib_drag_class_width == 24 && mib_drag_class_height == 24);
}

// One X server and one shell for the picture tests; every picture goes onto one sheet.
class QxPictures : public ::testing::Test {
protected:
    // Runs once, before the first picture test. DISPLAY has to be set before
    // `XtVaOpenApplication`, which connects to the server it names, and QX_HOME before
    // `getQxPixmap` is asked for a glyph.
    static void SetUpTestSuite() {
        x_ = new xvfb::Session;
        ASSERT_FALSE(x_->display().empty());
        ::setenv("DISPLAY", x_->display().c_str(), 1);
        ::setenv("QX_HOME", home.c_str(), 1);
        int argc = 1;
        // Writable storage instead of a literal, because Xt takes a `char**` and removes the
        // options it recognises from the list. The null pointer ends the list as it does for
        // `main`.
        static char name[] = "qx_home_tests";
        static char* argv[] = {name, nullptr};
        top_ =
            XtVaOpenApplication(&app_, "QX_hometest", nullptr, 0, &argc, argv, nullptr,
                                applicationShellWidgetClass, XmNtitle, "QX_HOME pictures", nullptr);
        ASSERT_NE(top_, nullptr);
        dpy_ = XtDisplay(top_);
        // `convertPixmap` and `buildPixmap` are passed neither display nor screen, so the
        // library's globals are filled in by hand from the shell made above.
        toplevelWidget_g = top_;
        theDisplay_g = dpy_;
        colorBlack_g = BlackPixelOfScreen(XtScreen(top_));
        colorWhite_g = WhitePixelOfScreen(XtScreen(top_));
        // With horizontal orientation and `XmPACK_COLUMN`, `XmNnumColumns` counts rows, so the
        // cells fill five rows, each cell as large as the largest one.
        sheet_ =
            XtVaCreateManagedWidget("sheet", xmRowColumnWidgetClass, top_, XmNorientation,
                                    XmHORIZONTAL, XmNpacking, XmPACK_COLUMN, XmNnumColumns, 5,
                                    XmNspacing, 6, XmNmarginWidth, 8, XmNmarginHeight, 8, nullptr);
    }
    static void TearDownTestSuite() {
        // Destroying the context also destroys the widgets and closes the display, so it must come
        // before the server behind that connection is deleted. `top_` is null when set-up failed
        // early, and then there is nothing to destroy.
        if (top_)
            XtDestroyApplicationContext(app_);
        top_ = nullptr;
        delete x_;
        x_ = nullptr;
    }

    // A labelled cell of the sheet showing p; the label widget (its colours load the glyphs).
    static Widget cell(const std::string& name, Pixmap p = XmUNSPECIFIED_PIXMAP) {
        XmString s = XmStringCreateLocalized(const_cast<char*>(name.c_str()));
        // The label keeps its own copy of the string, so `s` can be freed straight away.
        // `XmNrecomputeSize` lets the cell grow when its picture is set only later, as
        // `put_glyphs` does.
        Widget w = XtVaCreateManagedWidget("cell", xmLabelWidgetClass, sheet_, XmNlabelString, s,
                                           XmNlabelType, XmPIXMAP_AND_STRING, XmNpixmapPlacement,
                                           XmPIXMAP_TOP, XmNrecomputeSize, True, nullptr);
        XmStringFree(s);
        if (p != XmUNSPECIFIED_PIXMAP)
            XtVaSetValues(w, XmNlabelPixmap, p, nullptr);
        return w;
    }
    static Pixel background(Widget w) {
        // Xt writes the resource through this address in its own size, so the variable has to be
        // exactly a `Pixel`.
        Pixel bg = 0;
        XtVaGetValues(w, XmNbackground, &bg, nullptr);
        return bg;
    }
    // A depth-1 image shown in black on white at the screen's depth.
    static Pixmap show_plane(Pixmap bitmap, unsigned w, unsigned h) {
        // A label draws its picture at the depth of its window, so a depth-1 pixmap cannot be used
        // directly. The pixmap returned is a new one and belongs to the caller.
        Screen* scr = XtScreen(top_);
        Pixmap p = XCreatePixmap(dpy_, RootWindowOfScreen(scr), w, h,
                                 static_cast<unsigned>(DefaultDepthOfScreen(scr)));
        // Created on `p` and not on the bitmap, since a graphics context only fits drawables of
        // the depth it was made for.
        GC gc = XCreateGC(dpy_, p, 0, nullptr);
        XSetForeground(dpy_, gc, BlackPixelOfScreen(scr));
        XSetBackground(dpy_, gc, WhitePixelOfScreen(scr));
        // Turns bits of 1 into the foreground and bits of 0 into the background. The final 1
        // selects the lowest plane, the only one a bitmap has.
        XCopyPlane(dpy_, bitmap, p, gc, 0, 0, w, h, 0, 0, 1);
        XFreeGC(dpy_, gc);
        return p;
    }
    // Returns its results through references because gtest's fatal assertions need a void
    // function. Such a failure leaves only this helper, not its caller.
    static void size_of(Pixmap p, unsigned& w, unsigned& h, unsigned& depth) {
        Window root;
        int x, y;
        unsigned border;
        ASSERT_TRUE(XGetGeometry(dpy_, p, &root, &x, &y, &w, &h, &border, &depth));
    }

    static void put_glyphs();
    static void put_builtins();

    static xvfb::Session* x_;
    static XtAppContext app_;
    static Widget top_, sheet_;
    static Display* dpy_;
};

xvfb::Session* QxPictures::x_ = nullptr;
XtAppContext QxPictures::app_ = nullptr;
Widget QxPictures::top_ = nullptr;
Widget QxPictures::sheet_ = nullptr;
Display* QxPictures::dpy_ = nullptr;

// The glyphs as the tools load them from $QX_HOME, each put on the sheet.
void QxPictures::put_glyphs() {
    const char* types[] = {"Array",         "Monitor",  "BusContainer", "Bus", "Container",
                           "LinkContainer", "Brannock", "Device",       "Link"};
    for (const char* type : types) {
        std::string file = std::string(type) + ".pm";
        // libXpm reads the file itself; Motif loads it in the label's colours (getQxPixmap).
        Pixmap raw = 0, mask = 0;
        // Zeroed because libXpm reads `valuemask` on entry; 0 tells it that no attribute has been
        // preset.
        XpmAttributes attr{};
        ASSERT_EQ(XpmReadFileToPixmap(dpy_, DefaultRootWindow(dpy_),
                                      (home + "/glyphs/" + file).c_str(), &raw, &mask, &attr),
                  XpmSuccess)
            << file;
        EXPECT_EQ(attr.width, 32u) << file;
        EXPECT_EQ(attr.height, 32u) << file;
        // Releases what libXpm allocated inside the structure. The structure itself is on the
        // stack, and width and height have been read by now.
        XpmFreeAttributes(&attr);
        XFreePixmap(dpy_, raw);
        // Stays 0 for a picture without transparent pixels, and then there is nothing to free.
        if (mask)
            XFreePixmap(dpy_, mask);
        Widget w = cell(type);
        Pixmap p = getQxPixmap(w, file.c_str());
        // Motif reports a failed load with this value and not with 0. The fatal check leaves
        // `put_glyphs` before the value can reach the label.
        ASSERT_NE(p, XmUNSPECIFIED_PIXMAP) << file;
        XtVaSetValues(w, XmNlabelPixmap, p, nullptr);
    }
    Widget w = cell("qx_dropside");
    Pixmap drop = getQxPixmap(w, "qx_dropside.pm");
    ASSERT_NE(drop, XmUNSPECIFIED_PIXMAP);
    XtVaSetValues(w, XmNlabelPixmap, drop, nullptr);

    // The drag icons are read at depth 1 (foreground 1, background 0), which Motif does only
    // from X bitmaps: these two files hold bitmap text.
    for (const char* file : {"member.pm", "object.pm"}) {
        std::string path = home + "/glyphs/" + file;
        unsigned bw = 0, bh = 0;
        Pixmap b = 0;
        int hx, hy;
        ASSERT_EQ(
            XReadBitmapFile(dpy_, DefaultRootWindow(dpy_), path.c_str(), &bw, &bh, &b, &hx, &hy),
            BitmapSuccess)
            << file;
        EXPECT_EQ(bw, 24u);
        EXPECT_EQ(bh, 24u);
        XFreePixmap(dpy_, b);
        // The last three arguments are foreground 1, background 0 and depth 1. Motif keeps the
        // pixmap in its own cache, so it is not freed with `XFreePixmap` as `b` is.
        Pixmap p = XmGetPixmapByDepth(XtScreen(top_), const_cast<char*>(path.c_str()), 1, 0, 1);
        ASSERT_NE(p, XmUNSPECIFIED_PIXMAP) << file;
        unsigned pw, ph, depth;
        size_of(p, pw, ph, depth);
        EXPECT_EQ(depth, 1u) << file;
        cell(file, show_plane(p, pw, ph));
    }
}

// The pictures built into the tools, each put on the sheet.
void QxPictures::put_builtins() {
    struct Xpm {
        const char* name;
        const char* const* data;
        // Width and height alike. The value 24 also picks out the move buttons, whose pixmaps are
        // converted before they are shown.
        unsigned size;
    };
    const Xpm xpms[] = {
        {"qx_objedit", qx_objedit_icon, 48},
        {"qx_mibview", qx_mibview_icon, 48},
        {"qx_srvadmin", qx_srvadmin_icon, 48},
        {"qx_srvadmin params", qx_srvadmin_params_icon, 48},
        {"move left", move_left, 24},
        {"move right", move_right, 24},
        {"move down", move_down, 24},
        {"move up", move_up, 24},
        {"left insensitive", move_left_insensitive, 24},
        {"right insensitive", move_right_insensitive, 24},
        {"down insensitive", move_down_insensitive, 24},
        {"up insensitive", move_up_insensitive, 24},
    };
    for (const Xpm& x : xpms) {
        Pixmap p = 0, mask = 0;
        XpmAttributes attr{};
        ASSERT_EQ(XpmCreatePixmapFromData(dpy_, DefaultRootWindow(dpy_), const_cast<char**>(x.data),
                                          &p, &mask, &attr),
                  XpmSuccess)
            << x.name;
        EXPECT_EQ(attr.width, x.size) << x.name;
        EXPECT_EQ(attr.height, x.size) << x.name;
        XpmFreeAttributes(&attr);
        Widget w = cell(x.name);
        // The browser paints the buttons' white onto its own background.
        if (x.size == 24)
            convertPixmap(p, 24, background(w));
        // The label draws from this pixmap and makes no copy, so it is not freed here.
        XtVaSetValues(w, XmNlabelPixmap, p, nullptr);
    }

    struct Bitmap {
        const char* name;
        const unsigned char *bits, *mask;
        int width, height;
        const char* fill;
    };
    const Bitmap tree[] = {
        {"class closed", mib_class_closed_bits, mib_class_closed_mask_bits, 20, 16, "lightblue"},
        {"class open", mib_class_open_bits, mib_class_open_mask_bits, 20, 16, "lightblue"},
        {"table closed", mib_table_closed_bits, mib_table_closed_mask_bits, 20, 16, "bisque"},
        {"table open", mib_table_open_bits, mib_table_open_mask_bits, 20, 16, "bisque"},
        {"attribute writable", mib_attr_write_bits, mib_attr_write_mask_bits, 20, 20, "white"},
        {"attribute read-only", mib_attr_read_bits, mib_attr_read_mask_bits, 20, 20, "grey70"},
    };
    Colormap cmap = DefaultColormapOfScreen(XtScreen(top_));
    for (const Bitmap& b : tree) {
        XColor c, exact;
        // `c` receives the nearest colour the screen can show and `exact` the one in the colour
        // database; only the pixel value of `c` is used.
        ASSERT_TRUE(XAllocNamedColor(dpy_, cmap, b.fill, &c, &exact));
        Widget w = cell(b.name);
        Pixmap p = buildPixmap(b.width, b.height, reinterpret_cast<const char*>(b.bits),
                               reinterpret_cast<const char*>(b.mask), background(w), c.pixel);
        ASSERT_NE(p, 0u) << b.name;
        XtVaSetValues(w, XmNlabelPixmap, p, nullptr);
    }
    // Building a `std::pair` from the values decays the arrays to pointers. Both elements thus
    // have the same type although the two names differ in length, which the list needs.
    for (auto [name, bits] : {std::pair{"attribute drag", mib_drag_attr_bits},
                              std::pair{"class drag", mib_drag_class_bits}}) {
        Pixmap b = XCreateBitmapFromData(dpy_, DefaultRootWindow(dpy_),
                                         reinterpret_cast<const char*>(bits), 24, 24);
        cell(name, show_plane(b, 24, 24));
    }
}

TEST_F(QxPictures, GlyphsLoadFromQxHomeAsTheToolsLoadThem) {
    put_glyphs();
}

TEST_F(QxPictures, BuiltInIconsButtonsAndTreeBitmapsRender) {
    put_builtins();
}

// Fills the sheet itself instead of relying on the tests above, so it also works when run alone.
TEST_F(QxPictures, ContactSheetShowsEveryPicture) {
    put_glyphs();
    put_builtins();
    // A fatal failure inside the two helpers returns only from them, so it has to be asked for
    // here before the sheet is shown.
    ASSERT_FALSE(HasFatalFailure());
    XtRealizeWidget(top_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Bounded: a timer that keeps adding itself would keep the queue busy.
    auto serve = [&] {
        while (XtAppPending(app_) && std::chrono::steady_clock::now() < end)
            XtAppProcessEvent(app_, XtIMAll);
    };
    // Zeroed, so `map_state` starts as IsUnmapped and the check after the loop has a defined value
    // even if the attributes were never obtained.
    XWindowAttributes a{};
    while (std::chrono::steady_clock::now() < end) {
        // The shell handles its own events only while this runs, so the queue is served before
        // each look at the window.
        serve();
        if (XGetWindowAttributes(dpy_, XtWindow(top_), &a) && a.map_state == IsViewable)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(a.map_state, IsViewable)
        << "the contact sheet never showed; the screen: "
        << xvfb::screenshot(x_->display(), 0, "qx-home-pictures-missing");
    // Draws what is still waiting, then `XSync` waits until the server has carried it out. False
    // keeps the events that arrive meanwhile, and `serve` handles them before the screenshot.
    XmUpdateDisplay(top_);
    XSync(dpy_, False);
    serve();
    EXPECT_FALSE(xvfb::screenshot(x_->display(), XtWindow(top_), "qx-home-pictures").empty());
}

// A tool started under the C locale with NLSPATH on the staged catalogue opens qx.cat for the
// first window it shows (the login window, or the retry question when no MIS answers).
TEST(QxHomeToolStart, ReadsTheCatalogueThroughNlspathUnderTheCLocale) {
    xvfb::Session x;
    ASSERT_FALSE(x.display().empty());
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", x.display().c_str(), 1);
        ::setenv("LANG", "C", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("QX_NLS_DIR");
        ::setenv("QX_HOME", "/nonexistent", 1);
        ::setenv("NLSPATH", (home + "/lib/nls/%N").c_str(), 1);
        ::setenv("QX_MIS_PORT", "1", 1); // nothing listens there
        ::execl(QX_TEST_GUIKIT_DEMO, QX_TEST_GUIKIT_DEMO, "-host", "127.0.0.1",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // glibc maps an open catalogue: the tool has read qx.cat once the mapping shows it.
    std::string maps = "/proc/" + std::to_string(pid) + "/maps";
    // The kernel lists mappings by their resolved path, so a staged home reached through a link
    // would not match without `canonical`.
    std::string cat = fs::canonical(home + "/lib/nls/qx.cat").string();
    bool found = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!found && std::chrono::steady_clock::now() < end) {
        // Opened afresh in each round, because the mappings change while the tool starts.
        std::ifstream in(maps);
        std::string line;
        while (std::getline(in, line))
            found = found || line.find(cat) != std::string::npos;
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int status;
        // `WNOHANG` returns 0 while the tool runs. Once it has ended and been reaped, -1 keeps the
        // code below from signalling a process number that may belong to another process.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            break;
        }
    }
    // Taken before the tool is killed, while its windows are still on the screen, and only when
    // the catalogue was not seen.
    const std::string screen =
        found ? std::string() : xvfb::screenshot(x.display(), 0, "qx-home-catalogue-unread");
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_TRUE(found) << cat << " never mapped by the tool; the screen: " << screen;
}

} // namespace
