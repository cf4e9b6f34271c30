// A program that drags BROWSER_TYPE data of its own making (forged bytes) with the middle
// button, for the test that the tool refuses a browser object it did not drag itself.
// Usage: browser_drag_demo <hex bytes>
#include "drag_source.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    XtAppContext app;
    Widget top = XtVaAppInitialize(&app, "BrowserDragDemo", nullptr, 0, &argc, argv, nullptr,
                                   XmNtitle, "Browser Drag Demo", nullptr);
    if (argc < 2) {
        std::fprintf(stderr, "usage: browser_drag_demo <hex bytes>\n");
        return 1;
    }
    std::string payload;
    for (const char* p = argv[1]; p[0] != '\0' && p[1] != '\0'; p += 2) {
        const char pair[3] = {p[0], p[1], '\0'};
        payload.push_back(static_cast<char>(std::strtoul(pair, nullptr, 16)));
    }
    e2e::drag_source::offer(top, "BROWSER_TYPE", payload);
    e2e::drag_source::run(app, top);
}
