// The hand-off of a table viewer to the outside data collector: a file naming each MIS object
// of the viewer and the attributes to collect for it, and the collector started on that file.
// The collector runs detached: the browser neither waits for it nor keeps a link to it.
#include "mib_viewer.h"

#include "data_sheet.h"
#include "gui_mis_viewer_app.h"
#include "mib_text.h"
#include "mibview_trace.h"

#include "guikit/application.h"
#include "guikit/dialog_manager.h"
#include "guikit/widget_utils.h"

#include <nl_types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The collector's texts are in set 1 of the catalogue.
std::string collectionMessage(int number, const char* text, const std::string& path = {}) {
    std::string out = theCatd_g == reinterpret_cast<nl_catd>(-1)
                          ? std::string(text)
                          : std::string(catgets(theCatd_g, 1, number, text));
    const std::size_t at = out.find("%s");
    if (at != std::string::npos) {
        out.replace(at, 2, path);
    }
    return out;
}

void postCollection(int number, const char* text, const std::string& path = {}) {
    mibview_trace_line("dialog " + std::to_string(number));
    theErrDialogManager_g->post(collectionMessage(number, text, path).c_str());
}

// The busy cursor of a started collector, taken off after 3 seconds by a timer, or with the
// widget when that goes first.
struct BusyHold {
    Widget widget;
    XtIntervalId timer = 0;
};

void busyDestroyedCB(Widget, XtPointer client, XtPointer) {
    auto* hold = static_cast<BusyHold*>(client);
    XtRemoveTimeOut(hold->timer);
    delete hold;
}

void busyTimerCB(XtPointer client, XtIntervalId*) {
    auto* hold = static_cast<BusyHold*>(client);
    XtRemoveCallback(hold->widget, XtNdestroyCallback, busyDestroyedCB, hold);
    resetBusyCursor(hold->widget);
    delete hold;
}

void holdBusy(Widget w, unsigned long ms) {
    auto* hold = new BusyHold{w};
    XtAddCallback(w, XtNdestroyCallback, busyDestroyedCB, hold);
    hold->timer = XtAppAddTimeOut(XtWidgetToApplicationContext(w), ms, busyTimerCB, hold);
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The object's name from "internetClassId" on (the MIS's part left out).
std::string cutName(const std::string& name) {
    const std::size_t at = name.find("internetClassId");
    return at == std::string::npos ? name : name.substr(at);
}

} // namespace

void MibViewer::setupCollection() {
    Widget w = baseWidget();
    setBusyCursor(w);
    const char* home = std::getenv("QX_HOME");
    const std::string program =
        std::string(home != nullptr ? home : "/opt/DOVEvozu") + "/bin/qx_gatherer";
    if (::access(program.c_str(), F_OK) != 0) {
        postCollection(261,
                       "Unable to start Data Collections because it's program file %s does not "
                       "exist.",
                       program);
        resetBusyCursor(w);
        return;
    }
    if (::access(program.c_str(), X_OK) != 0) {
        postCollection(262,
                       "Unable to start Data Collections because you do not have "
                       "appropriate\npermissions for the file %s.",
                       program);
        resetBusyCursor(w);
        return;
    }

    // The objects, once each, and per object the attribute lines of its columns.
    std::vector<std::string> objects;
    std::vector<std::string> texts;
    for (const auto& q : rows) {
        if (q->objectName.empty()) {
            continue;
        }
        const std::string name = cutName(q->objectName);
        bool known = false;
        for (const std::string& o : objects) {
            known = known || o == name;
        }
        if (!known) {
            objects.push_back(name);
            texts.emplace_back();
        }
    }
    for (int c = 0; c < sheet->getNumColumns(); ++c) {
        std::string parent, full;
        MisQuery::buildObjectName(sheet->getAttributeOid(c), parent, full);
        const std::string& key = parent.empty() ? full : parent;
        const std::string line = sheet->getDocumentName(c) + ":" + sheet->getAttribute(c);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (objects[i].find(key) != std::string::npos &&
                texts[i].find(line) == std::string::npos) {
                texts[i] += line + " ";
            }
        }
    }
    std::string content = "\n\n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        content += objects[i] + "\n";
        std::size_t pos = 0;
        const std::string& t = texts[i];
        while ((pos = t.find_first_not_of(" \r\n\t", pos)) != std::string::npos) {
            const std::size_t end = t.find_first_of(" \r\n\t", pos);
            content += t.substr(pos, end - pos) + "\n";
            pos = end;
        }
        content += "\n";
    }

    // A fresh file only this user may read, made and written through its descriptor; it is
    // the collector's to remove.
    char file[] = "/tmp/snmpXXXXXX";
    const int fd = ::mkstemp(file);
    if (fd < 0 || !writeAll(fd, content)) {
        const std::string why = std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(file);
        }
        mibview_trace_line("dialog 263");
        theErrDialogManager_g->post(
            (collectionMessage(263, "Unable to start Data Collections: the hand-off file could "
                                    "not be written.\n") +
             why)
                .c_str());
        resetBusyCursor(w);
        return;
    }
    ::close(fd);

    std::string host = getApp() != nullptr ? getApp()->getMisName() : std::string();
    if (!host.empty() && host.front() == '"') {
        host.erase(0, 1);
    }
    if (!host.empty() && host.back() == '"') {
        host.pop_back();
    }
    std::vector<std::string> args{program, "-c", file, "-host", host};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The collector runs in a grandchild, so that it is never the browser's to reap.
    const pid_t child = ::fork();
    if (child < 0) {
        postCollection(322, "Process fork failed, unable to start Data Collections.  System may be "
                            "low\non resources.  Try closing some applications and retry again.");
        resetBusyCursor(w);
        return;
    }
    if (child == 0) {
        if (::fork() == 0) {
            ::setsid();
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    mibview_trace_line("collection " + std::string(file) + " " + std::to_string(objects.size()) +
                       " objects");
    holdBusy(w, 3000);
}
