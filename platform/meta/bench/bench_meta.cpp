// Loading the shipped documents, and answering the class-information action.
#include "meta/mdr_answers.h"

#include <benchmark/benchmark.h>

namespace {

// Each pass loads into a repository of its own, so nothing kept from an earlier pass shortens a
// later one.
void BM_LoadShippedDocuments(benchmark::State &state) {
    for (auto _ : state) {
        meta::MetaRepository repo;
        meta::MetaError error;
        if (!repo.load_directory(meta::MetaRepository::shipped_documents_dir(), error))
            state.SkipWithError(error.text().c_str());
        benchmark::DoNotOptimize(repo.documents().size());
    }
}
BENCHMARK(BM_LoadShippedDocuments)->Unit(benchmark::kMillisecond);

// One package of n attributes: loading stays linear in the document's size.
void BM_LoadLargeDocument(benchmark::State &state) {
    // The text is built before the timed loop, so the figures cover loading it and not putting it
    // together.
    const int n = static_cast<int>(state.range(0));
    std::string text = "DOCUMENT \"Large\"\nbig MANAGED OBJECT CLASS CHARACTERIZED BY p; "
                       "REGISTERED AS { 1 3 6 1 4 1 32473 94 3 1 };\np PACKAGE ATTRIBUTES ";
    // For n = 2 this gives "a0 GET-REPLACE, a1 GET-REPLACE"; the first name alone goes without the
    // comma.
    for (int i = 0; i < n; ++i)
        text += (i ? ", a" : "a") + std::to_string(i) + " GET-REPLACE";
    text += ";\n";
    // The counter is also the last arc, so no two attributes share a label or an identifier.
    for (int i = 0; i < n; ++i)
        text += "a" + std::to_string(i) +
                " ATTRIBUTE WITH ATTRIBUTE SYNTAX L.T; REGISTERED AS "
                "{ 1 3 6 1 4 1 32473 94 7 " +
                std::to_string(i) + " };\n";
    for (auto _ : state) {
        meta::MetaRepository repo;
        repo.set_value_encoder({});
        meta::MetaError error;
        if (!repo.load_text(text, "large.gdmo", error))
            state.SkipWithError(error.text().c_str());
    }
    // Complexity() fits its curve against this number, so the fit is per attribute and not per
    // byte.
    state.SetComplexityN(n);
}
// Range steps by a factor of 8 between its ends: 256, 512, 4096 and 16384 attributes.
BENCHMARK(BM_LoadLargeDocument)
    ->Range(1 << 8, 1 << 14)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_ClassInformation(benchmark::State &state) {
    meta::MetaRepository repo;
    meta::MetaError error;
    if (!repo.load_directory(meta::MetaRepository::shipped_documents_dir(), error)) {
        state.SkipWithError(error.text().c_str());
        return;
    }
    // The repository and the encoded argument are made once, outside the loop, so the action alone
    // is timed.
    Asn1Value arg, reply;
    arg.encode_oid(TAG_OID, Oid("1.3.6.1.4.1.32473.2.2.2.40.3.1"));
    meta::MdrFailure failure;
    for (auto _ : state) {
        meta::mdr_class_info(repo, arg, reply, failure);
        benchmark::DoNotOptimize(reply.size());
    }
}
BENCHMARK(BM_ClassInformation);

} // namespace
