// qx_misctl prints the same with the build's compiled form of the documents and modules as
// when it parses them, and parses them when the compiled file is cut, altered or stale.
#include "harness.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using e2e::Adapter;
using e2e::Emulator;
using e2e::TempDir;

const char *const node1 = "topoNodeDBId=NULL/topoNodeId=1";

TEST(MisctlCompiledDocuments, PrintsWhatTheParsePrints) {
    TempDir dir;
    Emulator mis(dir);
    ASSERT_TRUE(mis.started());
    Adapter adapter(dir, mis);
    ASSERT_TRUE(adapter.started());

    // A compiled file cut short and one with a byte changed, beside turning it off.
    std::string compiled;
    {
        std::ifstream in(QX_E2E_META_COMPILED, std::ios::binary);
        compiled.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(compiled.size(), 100u);
    const std::string cut = dir.file("cut.qxmc");
    std::ofstream(cut, std::ios::binary) << compiled.substr(0, compiled.size() / 2);
    const std::string altered = dir.file("altered.qxmc");
    std::string changed = compiled;
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 1);
    std::ofstream(altered, std::ios::binary) << changed;

    const std::vector<std::vector<std::string>> commands = {
        {"get", "subsystemId=\"QX-MIS\""},
        {"get", node1},
        {"get", node1, "topoNodeName", "\"QX Topology\":topoNodeType"},
        {"-scope", "1", "0", "get", "topoNodeDBId=NULL"},
        {"get", "topoNodeDBId=NULL/topoNodeId=9"},
        {"get", "metaName=\"MDR\""},
        // Values read and checked by their syntax, from the modules.
        {"-scope", "1", "0", "-filter", "item:equality:{topoNodeLayer, \"none\"}", "get",
         "topoNodeDBId=NULL"},
        {"-class", "topoNode", "set", node1, "topoNodeLayer=12"},
    };
    for (const auto &command : commands) {
        std::string expected;
        const int status = mis.misctl(command, &expected, {{"QX_META_COMPILED", ""}});
        EXPECT_NE(expected, "") << command[1];
        // Identifiers print as labels, which only the documents give.
        if (command[1] == node1) {
            EXPECT_NE(expected.find("\"QX Topology\":topoNodeName"), std::string::npos)
                << expected;
        }
        for (const std::string &file : {std::string(QX_E2E_META_COMPILED), cut, altered}) {
            std::string out;
            EXPECT_EQ(mis.misctl(command, &out, {{"QX_META_COMPILED", file}}), status) << file;
            EXPECT_EQ(out, expected) << command[1] << " with " << file;
        }
        // The same documents named otherwise: the file's stamp no longer matches.
        std::string out;
        EXPECT_EQ(mis.misctl(command, &out,
                             {{"QX_META_COMPILED", QX_E2E_META_COMPILED},
                              {"QX_GDMO_DOCUMENTS", QX_E2E_GDMO_DOCUMENTS "/."}}),
                  status);
        EXPECT_EQ(out, expected) << command[1] << " with a stale file";
    }
}

} // namespace
