// The MIB browser's end-to-end fixture: the browser started on the emulator "localhost" and the
// tools' fixture's snmpd, followed on its diagnostic channel (QX_MIBVIEW_TRACE), with the steps
// its tests share: opening documents and classes of the tree, creating a table viewer, adding
// a selection to it and reading its sheet from the trace.
#pragma once

#include "tool_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

inline const char* const mibview_title = "Lumarin QX - SNMP Data [localhost]";

// What a viewer's trace shows of its sheet: the row titles and the cells of each row.
struct ViewerSheet {
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> cells;
};

// The formal name of the proxy agent `agent` of the MIS "localhost", with `below` (relative
// names in formal text) after it.
inline std::string proxy_formal(const std::string& agent, const std::string& below = {}) {
    return "[2]:{ set:{ {{2 9 3 2 7 4}, name:\"localhost\"} }, "
           "set:{ {{1 3 6 1 4 1 32473 2 2 2 9 7 1}, {1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}} }, "
           "set:{ {{1 3 6 1 4 1 32473 2 2 2 9 7 2}, \"" +
           agent + "\"} }" + below + " }";
}

// The interfaces group below a proxy agent, as `below` of proxy_formal.
inline const std::string interfaces_rdn = ", set:{ {{1 3 6 1 4 1 32473 2 2 2 9 11 7 1}, NULL} }";

// A proxy agent's supportedMIBs naming the emulator's copies of `documents` ("IF-MIB", ...).
inline std::string supported_mibs(std::initializer_list<const char*> documents) {
    std::string set;
    for (const char* d : documents) {
        set += std::string(set.empty() ? "" : ", ") + "name : \"VEZU" + d + "\"";
    }
    return "supportedMIBs={ " + set + " }";
}

class MibviewFixture : public ToolFixture {
protected:
    MibviewFixture() : ToolFixture("mibview", "localhost") {}

    void TearDown() override {
        // A sanitizer's report of the browser, in the ASan build.
        const std::string err = read_file(dir.file("qx_mibview.err"));
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        ToolFixture::TearDown();
    }

    // The fixture's proxy agent "dev" supports `documents` (as supported_mibs takes them).
    void supportOnDev(std::initializer_list<const char*> documents) {
        ASSERT_EQ(run({"set", proxy_, supported_mibs(documents)}), 0) << out;
    }

    // Starts the browser with `args` and logs in. With `ready`, waits for its main window and
    // the end of start-up (reading past what it traced) and gives the main window; without,
    // gives the login window.
    Window open(Process*& p, const std::vector<std::string>& args = {"-agent", "dev"},
                bool ready = true, const std::map<std::string, std::string>& env = {}) {
        std::vector<std::string> argv{QX_MIBVIEW};
        argv.insert(argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> all = env;
        all["QX_MIBVIEW_TRACE"] = "1";
        p = &start_tool(argv, all);
        const Window login = ui_->wait_window("Login Window");
        EXPECT_NE(login, 0u);
        if (login == 0) {
            return 0;
        }
        EXPECT_TRUE(ui_->type_and_return(login, tool_password));
        if (!ready) {
            return login;
        }
        const Window main = ui_->wait_window(mibview_title);
        EXPECT_NE(main, 0u);
        line(*p, "state ready:");
        return main;
    }

    // The next line holding `text`; on failure the lines passed over are shown.
    std::string line(Process& p, const std::string& text, int timeout_ms = 30000) {
        std::string passed;
        std::string l;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (!p.read_line(l, static_cast<int>(std::max<long>(left.count(), 1)))) {
                break;
            }
            if (l.find(text) != std::string::npos) {
                return l;
            }
            passed += l + "\n";
        }
        ADD_FAILURE() << "no line with \"" << text << "\" after:\n" << passed;
        return {};
    }

    // The tree's rows are 20 pixels high from y 132 of the window (the program's own layout); a
    // document's icon is at x 61, a class's at x 85.
    static int row(int n) { return 142 + 20 * n; }
    // Opens the document of tree row n; the tree answers clicks once it has drawn its rows.
    void openDocument(Process& p, Window main, int n, const std::string& name) {
        std::string opened;
        for (int attempt = 0; attempt < 10 && opened.empty(); ++attempt) {
            ASSERT_TRUE(ui_->click(main, 61, row(n)));
            p.wait_for("opened ", &opened, 1000);
        }
        ASSERT_EQ(opened, "opened " + name);
    }
    void openClass(Process& p, Window main, int n, const std::string& name) {
        ASSERT_TRUE(ui_->click(main, 85, row(n)));
        EXPECT_EQ(line(p, "opened "), "opened " + name);
    }
    // Selects tree row n (an attribute's or class's text) and presses "Add Selected to".
    void addSelected(Process& p, Window main, int n, const std::string& selected) {
        ASSERT_TRUE(ui_->click(main, 150, row(n)));
        EXPECT_EQ(line(p, "selected "), "selected " + selected);
        ASSERT_TRUE(ui_->click(main, add_x, add_y));
    }

    // File > Create Table... of the main window.
    void chooseCreateTable(Window main) {
        EXPECT_TRUE(ui_->choose(main, 25, 18, 60, 40));
    }
    // The active viewer `name`, moved to (x, y) as a user would place it (there is no window
    // manager).
    Window placeViewer(const std::string& name, int x = 409, int y = 40) {
        const Window w = ui_->wait_window(name + "[ ACTIVE ]");
        if (w != 0) {
            EXPECT_EQ(ui_->xdotool(
                          {"windowmove", std::to_string(w), std::to_string(x), std::to_string(y)}),
                      0);
        }
        return w;
    }
    // File > Create Table...: the new viewer's window, right of the main window.
    Window createTable(Process& p, Window main,
                       const std::string& expected = "SNMP Data - Table 1") {
        chooseCreateTable(main);
        EXPECT_EQ(line(p, "viewer opened "), "viewer opened " + expected);
        return placeViewer(expected);
    }

    // The sheet the trace shows next.
    ViewerSheet sheet(Process& p) {
        ViewerSheet s;
        std::string l;
        if (!p.wait_for("viewer sheet ", &l, 60000)) {
            ADD_FAILURE() << "no sheet";
            return s;
        }
        std::istringstream head(l.substr(l.find(": ") + 2));
        int rows = 0;
        head >> rows;
        for (int r = 0; r < rows; ++r) {
            if (!p.read_line(l, 10000)) {
                ADD_FAILURE() << "no row " << r;
                return s;
            }
            const std::string prefix = "viewer row " + std::to_string(r) + " ";
            EXPECT_EQ(l.rfind(prefix, 0), 0u) << l;
            std::vector<std::string> parts;
            std::string rest = l.substr(prefix.size());
            std::size_t at;
            while ((at = rest.find(" | ")) != std::string::npos) {
                parts.push_back(rest.substr(0, at));
                rest = rest.substr(at + 3);
            }
            parts.push_back(rest);
            s.titles.push_back(parts.front());
            s.cells.emplace_back(parts.begin() + 1, parts.end());
        }
        return s;
    }
    // The root position of the viewer's first row's cell in `column`, from the trace.
    bool cellPlace(Process& p, int column, int& x, int& y) {
        const std::string l = line(p, "viewer place " + std::to_string(column) + " ");
        const bool read = std::sscanf(l.c_str(), "viewer place %*d %d %d", &x, &y) == 2;
        EXPECT_TRUE(read) << l;
        return read;
    }

    // The text field under the pointer's focus in `w` typed over.
    void typeOver(Window w, const std::string& text) {
        ASSERT_TRUE(ui_->key(w, "End"));
        ASSERT_TRUE(ui_->key(w, "shift+Home"));
        ASSERT_TRUE(ui_->type(w, text));
    }
    // The browser's error box acknowledged with Return; with `shotName`, shot first.
    void acknowledgeError(const std::string& shotName = "") {
        const Window box = ui_->wait_window("SNMP Data - Error");
        ASSERT_NE(box, 0u);
        if (!shotName.empty()) {
            EXPECT_FALSE(shot(box, shotName).empty());
        }
        ASSERT_TRUE(ui_->key(box, "Return"));
        ASSERT_TRUE(ui_->wait_gone(box));
    }

    static std::string unquoted(std::string s) {
        if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
            s = s.substr(1, s.size() - 2);
        }
        return s;
    }
    // The walk of a column: its values in the device's order (snmpwalk -Oqv); with `hex`, octet
    // strings in hexadecimal (-Ox) without the blanks between the octets.
    std::vector<std::string> walk(const std::string& oid, bool hex = false) const {
        std::vector<std::string> args{"-Oqv", snmpd_->address(), oid};
        if (hex) {
            args.insert(args.begin(), "-Ox");
        }
        std::istringstream in(snmpd_->run(snmpwalk_path(), args));
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) {
            l = unquoted(l);
            if (hex) {
                l.erase(std::remove(l.begin(), l.end(), ' '), l.end());
            }
            out.push_back(l);
        }
        return out;
    }

    // "Add Selected to" under the tree.
    int add_x = 65;
    int add_y = 403;
};

} // namespace e2e
