// A UI document's markup as the program meets it: parsed into a document of
// a context (its <style> blocks with it), shown, styled, laid out, drawn and
// probed. Invariant beyond the sanitizers': the markup written back from the
// parsed tree parses into a tree that writes back the same.

#include "ui_fuzz.h"

#include "fuzz_work_folder.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

uiengine::Context* context = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    context = ui_fuzz::start_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view markup(reinterpret_cast<const char*>(data), size);
    uiengine::Document* document = context->load_document_from_memory(markup, "fuzzed.rml");
    if (document == nullptr) {
        fuzz_support::fail("fuzz_ui_document", "no document was made");
    }
    document->show();
    ui_fuzz::run_frames(context);

    const std::string written = document->inner_rml();
    uiengine::Document* again = context->create_document();
    again->set_inner_rml(written);
    const std::string rewritten = again->inner_rml();
    context->unload_document(again);
    context->unload_document(document);
    if (rewritten != written) {
        fuzz_support::fail("fuzz_ui_document", "the written markup does not parse back the same");
    }
    return 0;
}
