// The MIB tree's own icons: open and closed classes and table classes, writable and read-only
// attributes, each once on the tree's background (shown normally) and once on its foreground
// (shown while selected). Documents keep the tree's standard folders.
#pragma once

#include <X11/Intrinsic.h>

class GUITreeRecord;

class MibIcons {
public:
    // Reads the fill colours as resources of `parent` and builds every pair.
    void build(Widget parent);
    // Gives the records below `root` their pairs by kind; records that have theirs keep them.
    void apply(GUITreeRecord* root) const;
    bool built() const { return built_; }

    struct Colours {
        Pixel docColor;
        Pixel tableColor;
        Pixel classColor;
        Pixel attrWriteColor;
        Pixel attrReadColor;
    };
    Colours colours{};

private:
    struct Pair {
        Pixmap normal = 0;
        Pixmap selected = 0;
    };
    Pair classOpen_, classClosed_, tableOpen_, tableClosed_, attrWrite_, attrRead_;
    bool built_ = false;
};
