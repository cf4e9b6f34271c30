// The object configuration tool's fixture for its property pages: the topology library in this
// process making the nodes the tool shows, and a GDMO document of user-data attributes beside
// the shipped documents (QX_E2E_GDMO_DOCUMENTS and QX_E2E_OBJEDIT_DOCUMENTS from the target),
// read by the emulator, qx_netmapd, the tool and this process.
#pragma once

#include "topo_client.h"

#include "objedit_fixture.h"

#include "vqa/morf.h"
#include "vqa/syntax.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace e2e {

class ObjeditPagesFixture : public TopoClient<ObjeditFixture> {
protected:
    // The shipped documents and the test's, in one directory for every reader.
    static void SetUpTestSuite() {
        namespace fs = std::filesystem;
        static const fs::path docs =
            fs::temp_directory_path() / ("qx-objedit-docs-" + std::to_string(::getpid()));
        fs::create_directories(docs);
        for (const char* from : {QX_E2E_GDMO_DOCUMENTS, QX_E2E_OBJEDIT_DOCUMENTS})
            for (const auto& f : fs::directory_iterator(from))
                fs::copy_file(f.path(), docs / f.path().filename(),
                              fs::copy_options::overwrite_existing);
        ::setenv("QX_GDMO_DOCUMENTS", docs.c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (const char* d = std::getenv("QX_GDMO_DOCUMENTS"))
            std::filesystem::remove_all(d);
        ::unsetenv("QX_GDMO_DOCUMENTS");
    }

    // A user-data attribute of the test's document, by its label.
    static std::string label(const char* attribute) {
        return std::string("\"QX OBJEDIT TEST\":") + attribute;
    }
    Morf value(const char* attribute, const char* text) {
        return Morf(Syntax(DataUnit(label(attribute)), Platform::def_platform), DataUnit(text));
    }
};

} // namespace e2e
