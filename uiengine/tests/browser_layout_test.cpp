// The layout cases checked against a browser: every case document of
// layout_cases/ is laid out by the engine and compared, box by box, with the
// boxes a browser gave for it (the .boxes files beside the cases, written by
// tools/layoutcases/layoutcases.py; the file format is in its NOTES.md).
// Only the stored data is read: no browser runs here.
//
// Tolerances: border boxes within 0.05 px (the browser lays out in 1/64 px
// and the data keeps four decimals); client and scroll sizes within 0.55 px,
// since the browser gives those in whole pixels; a case with text names its
// own, larger tolerance (glyph advances and font metrics differ a little
// between the two text engines).

#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace browser_layout {

using namespace uiengine;
using uitest::EngineTest;

const std::filesystem::path cases_folder = UIENGINE_LAYOUT_CASES;

// The engine's side of the set-up every case shares (prelude.css is the
// shared part): scroll bars 12 px thick without arrows, as the UI's base
// style sheet has them.
constexpr const char* engine_prelude = R"(
scrollbarvertical, scrollbarvertical slidertrack, scrollbarvertical sliderbar { width: 12px; }
scrollbarhorizontal, scrollbarhorizontal slidertrack, scrollbarhorizontal sliderbar { height: 12px; }
sliderarrowdec, sliderarrowinc { width: 0; height: 0; }
)";

struct Step {
    enum class Kind { Set, Text, Scroll } kind;
    std::string id;
    std::string property; // Set: the property; Text: the text
    std::string value;
    float left = 0.0f, top = 0.0f;
};

struct Case {
    std::string name;
    int width = 0, height = 0;
    std::string markup, style;
    std::vector<Step> steps;
    float text_tolerance = 0.0f;
};

struct Record {
    std::string kind; // box, scroll, hidden
    std::string id;
    std::vector<float> values;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A .cases file, read as layoutcases.py reads it: directive lines start
// with '@', every other line belongs to the current case's markup or style;
// lines before the first case describe the group.
std::vector<Case> parse_cases(const std::filesystem::path& path) {
    std::vector<Case> cases;
    std::string* block = nullptr;
    int number = 0;
    for (const std::string& line : lines_of(read_file(path))) {
        ++number;
        const std::string where = path.filename().string() + ":" + std::to_string(number);
        if (line.empty() || line[0] != '@') {
            if (block) {
                *block += line + "\n";
            }
            continue;
        }
        std::istringstream in(line.substr(1));
        std::string word;
        in >> word;
        if (word == "case") {
            Case c;
            std::string size;
            in >> c.name >> size;
            const auto x = size.find('x');
            EXPECT_NE(x, std::string::npos) << where << ": '@case NAME WIDTHxHEIGHT' expected";
            if (x == std::string::npos) {
                return cases;
            }
            c.width = std::stoi(size.substr(0, x));
            c.height = std::stoi(size.substr(x + 1));
            cases.push_back(std::move(c));
            block = &cases.back().markup;
            continue;
        }
        if (cases.empty()) {
            ADD_FAILURE() << where << ": '@" << word << "' before the first '@case'";
            continue;
        }
        Case& c = cases.back();
        if (word == "markup") {
            block = &c.markup;
        } else if (word == "style") {
            block = &c.style;
        } else if (word == "text-tolerance") {
            in >> c.text_tolerance;
        } else if (word == "set") {
            Step s {Step::Kind::Set, {}, {}, {}};
            in >> s.id >> s.property >> std::ws;
            std::getline(in, s.value);
            c.steps.push_back(s);
        } else if (word == "text") {
            Step s {Step::Kind::Text, {}, {}, {}};
            in >> s.id >> std::ws;
            std::getline(in, s.property);
            c.steps.push_back(s);
        } else if (word == "scroll") {
            Step s {Step::Kind::Scroll, {}, {}, {}};
            in >> s.id >> s.left >> s.top;
            c.steps.push_back(s);
        } else if (word != "note") {
            ADD_FAILURE() << where << ": unknown directive '@" << word << "'";
        }
    }
    return cases;
}

// A .boxes file: the records of each case, by case name.
std::map<std::string, std::vector<Record>> parse_boxes(const std::filesystem::path& path) {
    std::map<std::string, std::vector<Record>> data;
    std::vector<Record>* current = nullptr;
    for (const std::string& line : lines_of(read_file(path))) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "@case") {
            std::string name;
            in >> name;
            current = &data[name];
            continue;
        }
        if (!current) {
            ADD_FAILURE() << path.filename().string() << ": a record before the first '@case'";
            continue;
        }
        Record r {word, {}, {}};
        in >> r.id;
        for (float v = 0.0f; in >> v;) {
            r.values.push_back(v);
        }
        current->push_back(std::move(r));
    }
    return data;
}

std::vector<std::string> groups() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(cases_folder, error)) {
        if (entry.path().extension() == ".cases") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Text as markup that shows it as it is (the browser's textContent).
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    }
    return out;
}

// A length as the failure messages show it: three decimals at most.
std::string shown(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
    std::string out = text;
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') {
        out.pop_back();
    }
    return out == "-0" ? "0" : out;
}

bool rendered(const Element& e) {
    for (const Element* a = &e; a; a = a->parent()) {
        if (a->computed().box.display == style::Display::None) {
            return false;
        }
    }
    return true;
}

class BrowserLayoutTest : public EngineTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(std::filesystem::is_regular_file(UIENGINE_INTER_FONT))
            << UIENGINE_INTER_FONT << " is missing: scripts/setup-fonts.sh places it";
        ASSERT_TRUE(load_font_face(UIENGINE_INTER_FONT, false, "Inter"));
    }

    // Lays the case out as the browser did (a layout, then each step and a
    // layout after it) and compares every stored record with the engine's.
    void check(const std::string& group, const Case& c, const std::vector<Record>& expected) {
        const std::string where = group + "/" + c.name;
        context->set_dimensions({c.width, c.height});
        const std::string rml = "<rml><head><style>" + read_file(cases_folder / "prelude.css") + engine_prelude + c.style +
            "</style></head><body>" + c.markup + "</body></rml>";
        Document* d = context->load_document_from_memory(rml, where);
        d->show();
        context->update();
        for (const Step& s : c.steps) {
            Element* e = d->element_by_id(s.id);
            if (!e) {
                ADD_FAILURE() << where << ": no element #" << s.id << " for a step";
                continue;
            }
            switch (s.kind) {
            case Step::Kind::Set:
                EXPECT_TRUE(e->set_property(s.property, s.value)) << where << ": " << s.property << ": " << s.value;
                break;
            case Step::Kind::Text:
                e->set_inner_rml(escaped(s.property));
                break;
            case Step::Kind::Scroll:
                e->set_scroll_left(s.left);
                e->set_scroll_top(s.top);
                break;
            }
            context->update();
        }
        const float box_tolerance = std::max(0.05f, c.text_tolerance);
        const float scroll_tolerance = std::max(0.55f, c.text_tolerance);
        for (const Record& r : expected) {
            const Element* e = d->element_by_id(r.id);
            if (!e) {
                ADD_FAILURE() << where << ": no element #" << r.id << " in the engine's document";
                continue;
            }
            if (r.kind == "hidden") {
                EXPECT_FALSE(rendered(*e)) << where << ": #" << r.id << " is not rendered in the browser, but is in the engine";
                continue;
            }
            if (!rendered(*e)) {
                ADD_FAILURE() << where << ": #" << r.id << " is rendered in the browser, but not in the engine";
                continue;
            }
            std::vector<float> got;
            const char* const* names = nullptr;
            static const char* const box_names[] = {"x", "y", "width", "height"};
            static const char* const scroll_names[] = {
                "client width", "client height", "scroll width", "scroll height", "scroll left", "scroll top"};
            float tolerance = box_tolerance;
            if (r.kind == "box") {
                const Vector2f p = e->absolute_offset(BoxArea::Border);
                const Vector2f s = e->box_size(BoxArea::Border);
                got = {p.x, p.y, s.x, s.y};
                names = box_names;
            } else if (r.kind == "scroll") {
                got = {e->client_width(), e->client_height(), e->scroll_width(), e->scroll_height(), e->scroll_left(), e->scroll_top()};
                names = scroll_names;
                tolerance = scroll_tolerance;
            } else {
                ADD_FAILURE() << where << ": unknown record '" << r.kind << "'";
                continue;
            }
            if (r.values.size() != got.size()) {
                ADD_FAILURE() << where << ": #" << r.id << ": " << r.values.size() << " values stored, " << got.size() << " expected";
                continue;
            }
            for (std::size_t i = 0; i < got.size(); ++i) {
                if (!(std::fabs(got[i] - r.values[i]) <= tolerance)) {
                    ADD_FAILURE() << where << ": #" << r.id << " " << names[i] << ": browser " << shown(r.values[i]) << ", engine "
                                  << shown(got[i]) << " (tolerance " << shown(tolerance) << ")";
                }
            }
        }
        context->unload_document(d);
    }
};

TEST_P(BrowserLayoutTest, EveryCaseGivesTheBrowsersBoxes) {
    const std::string group = GetParam();
    const std::vector<Case> cases = parse_cases(cases_folder / (group + ".cases"));
    ASSERT_FALSE(cases.empty()) << group << ".cases has no cases";
    const auto boxes = cases_folder / (group + ".boxes");
    ASSERT_TRUE(std::filesystem::is_regular_file(boxes)) << boxes.string() << " is missing: tools/layoutcases/layoutcases.py writes it";
    const auto data = parse_boxes(boxes);
    for (const Case& c : cases) {
        const auto found = data.find(c.name);
        if (found == data.end() || found->second.empty()) {
            ADD_FAILURE() << group << "/" << c.name << ": no stored boxes (tools/layoutcases/layoutcases.py " << group << " writes them)";
            continue;
        }
        check(group, c, found->second);
    }
    for (const auto& [name, records] : data) {
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return c.name == name; }))
            << group << "/" << name << ": stored boxes of a case that no longer exists";
    }
}

INSTANTIATE_TEST_SUITE_P(LayoutCases, BrowserLayoutTest, ::testing::ValuesIn(groups()),
    [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace browser_layout
} // namespace
