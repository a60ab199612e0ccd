// A style sheet as the program meets it: parsed, then the style of a document
// that holds every kind of box the engine lays out (blocks, inline text,
// flex rows and columns, positioned and scrolling boxes, images, form
// controls), laid out and drawn. Invariant beyond the sanitizers': a copy of
// the parsed sheet lays the document out exactly as the sheet does.

#include "ui_fuzz.h"

#include "fuzz_work_folder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

uiengine::Context* context = nullptr;

const char* const markup = R"(<rml><head><title>Options</title></head><body id="body" class="page">
<div id="header" class="row"><span class="title">Options</span><button id="close" class="icon">x</button></div>
<div id="tabs" class="row tabs"><div class="tab active" id="t1">General</div><div class="tab" id="t2">Graphics</div></div>
<div id="content" class="column scroll">
  <p id="text" class="note">Some <em>emphasised</em> text that wraps<br/>across lines.</p>
  <input id="check" type="checkbox" checked/><input id="range" type="range" min="0" max="100" value="40"/>
  <input id="name" type="text" value="name"/>
  <select id="choice"><option value="a">A</option><option value="b" selected>B</option></select>
  <img id="picture" src="picture.png"/>
  <div id="absolute" class="overlay" style="position: absolute; left: 10px; top: 20%"></div>
  <div id="flex" style="display: flex; flex-wrap: wrap"><div class="item">1</div><div class="item">2</div><div class="item">3</div></div>
</div></body></rml>)";

// Every element's border box, in tree order.
void boxes(uiengine::Element* element, std::vector<float>& out) {
    const uiengine::Vector2f offset = element->absolute_offset();
    const uiengine::Vector2f size = element->box_size();
    out.insert(out.end(), {offset.x, offset.y, size.x, size.y});
    for (int i = 0; i < element->child_count(); ++i) {
        boxes(element->child(i), out);
    }
}

std::vector<float> layout_with(const std::shared_ptr<uiengine::StyleSheet>& sheet) {
    uiengine::Document* document = context->load_document_from_memory(markup, "options.rml");
    document->set_style_sheet(sheet);
    document->show();
    ui_fuzz::run_frames(context);
    std::vector<float> out;
    boxes(document, out);
    context->unload_document(document);
    return out;
}

bool same_layout(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && !(a[i] != a[i] && b[i] != b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    context = ui_fuzz::start_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::shared_ptr<uiengine::StyleSheet> sheet = uiengine::StyleSheet::parse(text, "fuzzed.rcss");
    if (sheet == nullptr) {
        fuzz_support::fail("fuzz_ui_style_sheet", "the parse gave no sheet");
    }
    const std::vector<float> original = layout_with(sheet);
    if (!same_layout(original, layout_with(sheet->clone()))) {
        fuzz_support::fail("fuzz_ui_style_sheet", "a copy of the sheet lays the document out differently");
    }
    return 0;
}
