// Styles: each field from the nearest widget up the container chain that sets it, else the
// process-wide defaults; copies own their style; a container that goes takes its style with it;
// the defaults keep text readable (WCAG contrast); selected rows draw their text in the
// selection text colour; the message widget's colour, alignment and font.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "vyrel/decorwidgets.h"
#include "widget_scene.h"

using widget_test::Rect;

namespace {

// WCAG 2 relative luminance and contrast ratio of two COLORREFs.
double luminance(int colour) {
    auto linear = [](int c8) {
        const double c = c8 / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(GetRValue(colour)) + 0.7152 * linear(GetGValue(colour)) +
           0.0722 * linear(GetBValue(colour));
}

double contrast(int a, int b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(StyleDefaults, KeepEveryTextReadable) {
    VyStyle d;
    VyGetDefaultStyle(&d);
    // The formula itself: black on white is 21:1.
    EXPECT_NEAR(contrast(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_GE(contrast(d.textColour, 0xFFFFFF), 4.5) << "text on the default background";
    EXPECT_GE(contrast(d.selectionTextColour, d.selectionColour), 4.5) << "selection text";
    // A host's own row drawing the default text still reads on the selection.
    EXPECT_GE(contrast(d.textColour, d.selectionColour), 4.5) << "default text, selected";
}

TEST(StyleDefaults, EveryFieldIsSet) {
    VyStyle d;
    VyGetDefaultStyle(&d);
    for (int field : {d.textColour, d.selectionColour, d.selectionTextColour, d.hoverColour,
                      d.hoverAlpha, d.floatingAlpha, d.fontHeight, d.cornerRadius, d.shadowColour,
                      d.shadowOpacity, d.shadowBlur, d.shadowOffsetX, d.shadowOffsetY})
        EXPECT_NE(field, VY_STYLE_UNSET);
    EXPECT_NE(d.fontFace[0], '\0');
}

// Which of three widgets (root, middle container, leaf) set the field, and what each set.
struct ChainCase {
    const char* name;
    int root, middle, leaf; // VY_STYLE_UNSET: not set there
    int expected;           // VY_STYLE_UNSET: the default
};

void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

const ChainCase kChains[] = {
    {"nothing set: the default", VY_STYLE_UNSET, VY_STYLE_UNSET, VY_STYLE_UNSET, VY_STYLE_UNSET},
    {"the leaf's own", VY_STYLE_UNSET, VY_STYLE_UNSET, 0x0000AA, 0x0000AA},
    {"from the container", VY_STYLE_UNSET, 0x00BB00, VY_STYLE_UNSET, 0x00BB00},
    {"from the root", 0xCC0000, VY_STYLE_UNSET, VY_STYLE_UNSET, 0xCC0000},
    {"nearest wins", 0xCC0000, 0x00BB00, VY_STYLE_UNSET, 0x00BB00},
    {"own wins", 0xCC0000, 0x00BB00, 0x0000AA, 0x0000AA},
    {"black is a colour", VY_STYLE_UNSET, 0x00BB00, 0x000000, 0x000000},
};

class StyleChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(StyleChain, EachFieldComesFromTheNearestWidgetThatSetsIt) {
    const ChainCase& c = GetParam();
    CContainerWidget root, middle;
    CWidget leaf;
    root.InsertWidget(&middle, 0u);
    middle.InsertWidget(&leaf, 0u);
    auto set = [](CWidget& w, int colour) {
        if (colour == VY_STYLE_UNSET)
            return;
        VyStyle s;
        s.selectionColour = colour;
        s.cornerRadius = 3; // a second field, so that fields are seen to resolve apart
        w.SetStyle(&s);
    };
    set(root, c.root);
    set(middle, c.middle);
    set(leaf, c.leaf);
    VyStyle d;
    VyGetDefaultStyle(&d);
    const VyStyle resolved = leaf.GetResolvedStyle();
    EXPECT_EQ(resolved.selectionColour,
              c.expected == VY_STYLE_UNSET ? d.selectionColour : c.expected);
    // Fields no one set come from the defaults, whoever set others.
    EXPECT_EQ(resolved.textColour, d.textColour);
    EXPECT_EQ(resolved.shadowBlur, d.shadowBlur);
    middle.RemoveWidget(&leaf);
    root.RemoveWidget(&middle);
}

INSTANTIATE_TEST_SUITE_P(Styles, StyleChain, ::testing::ValuesIn(kChains), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

TEST(StyleChain, FieldsResolveEachOnItsOwn) {
    CContainerWidget root;
    CWidget leaf;
    root.InsertWidget(&leaf, 0u);
    VyStyle outer, inner;
    outer.textColour = 0x112233;
    outer.cornerRadius = 12;
    std::strcpy(outer.fontFace, "Serif");
    inner.cornerRadius = 2;
    root.SetStyle(&outer);
    leaf.SetStyle(&inner);
    const VyStyle r = leaf.GetResolvedStyle();
    EXPECT_EQ(r.textColour, 0x112233);
    EXPECT_EQ(r.cornerRadius, 2);
    EXPECT_STREQ(r.fontFace, "Serif");
    // Clearing the leaf's style hands every field back to the container.
    leaf.SetStyle(nullptr);
    EXPECT_EQ(leaf.GetStyle(), nullptr);
    EXPECT_EQ(leaf.GetResolvedStyle().cornerRadius, 12);
    root.RemoveWidget(&leaf);
}

TEST(StyleChain, AContainerThatGoesTakesItsStyleWithIt) {
    CWidget leaf;
    {
        CContainerWidget holder;
        holder.InsertWidget(&leaf, 0u);
        VyStyle s;
        s.hoverAlpha = 7;
        holder.SetStyle(&s);
        EXPECT_EQ(leaf.GetResolvedStyle().hoverAlpha, 7);
    }
    VyStyle d;
    VyGetDefaultStyle(&d);
    EXPECT_EQ(leaf.GetResolvedStyle().hoverAlpha, d.hoverAlpha);
}

TEST(StyleChain, CopiesOwnTheirStyle) {
    auto original = std::make_unique<CWidget>();
    VyStyle s;
    s.shadowOpacity = 33;
    original->SetStyle(&s);
    CWidget copy(*original);
    CWidget assigned;
    assigned = *original;
    s.shadowOpacity = 44;
    original->SetStyle(&s);
    original.reset();
    EXPECT_EQ(copy.GetResolvedStyle().shadowOpacity, 33);
    EXPECT_EQ(assigned.GetResolvedStyle().shadowOpacity, 33);
    ASSERT_NE(copy.GetStyle(), nullptr);
}

TEST(StyleDefaults, SetFieldsReplaceTheDefaultsAndNullBringsThemBack) {
    VyStyle before;
    VyGetDefaultStyle(&before);
    VyStyle mine;
    mine.textColour = 0x333333;
    VySetDefaultStyle(&mine);
    CWidget w;
    EXPECT_EQ(w.GetResolvedStyle().textColour, 0x333333);
    EXPECT_EQ(w.GetResolvedStyle().selectionColour, before.selectionColour);
    VySetDefaultStyle(nullptr);
    EXPECT_EQ(w.GetResolvedStyle().textColour, before.textColour);
}

// --- widgets that draw with the style -----------------------------------------------------------

// The message widget's text drawn by a recording surface: the format it passed and the colour.
class RecordingSurface : public CFrameSurface {
  public:
    using CFrameSurface::CFrameSurface;
    void DrawTextA(const char*, int, _WRect*, unsigned int format) override {
        formats.push_back(format);
        colours.push_back(GetTextColour());
        fonts.push_back(GetTextFont());
    }
    std::vector<unsigned int> formats;
    std::vector<int> colours;
    std::vector<CFont*> fonts;
};

TEST(MessageWidgetStyle, ColourAlignmentAndFontReachTheText) {
    widget_test::Scene scene(80, 40);
    CMessageWidget message;
    _WRect r = Rect(0, 0, 80, 40);
    message.SetRect(&r, true);
    message.SetMessage("Hello");
    scene.root.InsertWidget(&message, 0u);
    CScreenBuffer* screen = scene.Display()->GetScreenBuffer();
    _WRect all = r;
    RecordingSurface surface(screen, &all);
    surface.SetClipRect(&all);
    surface.SetTextColour(0x010203);

    message.CustDraw(&surface);
    message.SetTextColour(RGB(200, 0, 0));
    message.SetTextAlignment(0x11 /* DT_CENTER | DT_WORDBREAK */);
    VyStyle big;
    big.fontHeight = 24;
    scene.root.SetStyle(&big);
    message.CustDraw(&surface);

    VyStyle d;
    VyGetDefaultStyle(&d);
    ASSERT_EQ(surface.formats.size(), 2u);
    EXPECT_EQ(surface.formats[0], 0x10u) << "left-aligned and wrapped unless set";
    EXPECT_EQ(surface.formats[1], 0x11u);
    EXPECT_EQ(surface.colours[0], d.textColour);
    EXPECT_EQ(surface.colours[1], int(RGB(200, 0, 0)));
    EXPECT_EQ(surface.fonts[0], nullptr) << "the display manager's own font";
    ASSERT_NE(surface.fonts[1], nullptr);
    LOGFONTA chosen{};
    surface.fonts[1]->GetLogFont(&chosen);
    EXPECT_EQ(chosen.lfHeight, -24);
    // What the widget set is put back for the rest of the paint.
    EXPECT_EQ(surface.GetTextColour(), 0x010203);
    EXPECT_EQ(surface.GetTextFont(), nullptr);
    EXPECT_EQ(message.GetTextColour(), int(RGB(200, 0, 0)));
    message.SetTextColour(VY_STYLE_UNSET);
    EXPECT_EQ(message.GetTextColourToDraw(), d.textColour);
    scene.root.SetStyle(nullptr);
    scene.root.RemoveWidget(&message);
}

// A list whose rows hold message widgets: the selected row's text turns to the selection text
// colour, the previous row's back; on the window, the selected row shows its text in it.
TEST(ListStyle, TheSelectedRowsTextTakesTheSelectionTextColour) {
    widget_test::Scene scene(140, 100);
    CListWidget list;
    _WRect r = Rect(10, 10, 120, 80);
    list.SetRect(&r, true);
    scene.root.InsertWidget(-1, &list);
    std::vector<std::unique_ptr<widget_test::ColourContainer>> rows;
    std::vector<std::unique_ptr<CMessageWidget>> texts;
    for (int i = 0; i < 3; ++i) {
        rows.push_back(std::make_unique<widget_test::ColourContainer>(RGB(240, 240, 240)));
        _WRect rr = Rect(0, 0, 120, 24);
        rows.back()->SetRect(&rr, true);
        texts.push_back(std::make_unique<CMessageWidget>());
        _WRect tr = Rect(0, 0, 120, 24);
        texts.back()->SetRect(&tr, true);
        texts.back()->SetMessage("<b>MMMM</b>");
        rows.back()->InsertWidget(texts.back().get(), 0u);
        list.AddItem(rows.back().get(), -1);
    }
    scene.Paint();
    VyStyle d;
    VyGetDefaultStyle(&d);
    auto click = [&](int y) {
        _WPoint p{40, y};
        scene.root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&p), 0);
        scene.root.HandleEvent(WEVENT_MOUSE_UP, reinterpret_cast<intptr_t>(&p), 0);
    };
    click(20);
    EXPECT_TRUE(rows[0]->IsInSelectedRow());
    EXPECT_TRUE(texts[0]->IsInSelectedRow());
    EXPECT_EQ(texts[0]->GetTextColourToDraw(), d.selectionTextColour);
    EXPECT_EQ(texts[1]->GetTextColourToDraw(), d.textColour);
    auto count = [&](int row, COLORREF c) {
        return scene.Count(Rect(10, 10 + 24 * row, 120, 24), [&](COLORREF p) { return p == c; });
    };
    EXPECT_GT(count(0, COLORREF(d.selectionTextColour)), 10) << "white text on the selection";
    EXPECT_GT(count(0, COLORREF(d.selectionColour)), 1000);

    list.SetSelectionTextColour(int(RGB(255, 255, 0)));
    scene.Paint();
    EXPECT_EQ(texts[0]->GetTextColourToDraw(), int(RGB(255, 255, 0)));
    EXPECT_GT(count(0, RGB(255, 255, 0)), 10);

    click(40);
    EXPECT_FALSE(rows[0]->IsInSelectedRow());
    EXPECT_TRUE(texts[1]->IsInSelectedRow());
    EXPECT_EQ(texts[0]->GetTextColourToDraw(), d.textColour);
    // A row may choose its own selection colour over the list's.
    VyStyle own;
    own.selectionColour = int(RGB(0, 90, 0));
    rows[2]->SetStyle(&own);
    click(60);
    EXPECT_EQ(rows[2]->m_nBackgroundColor, int(RGB(0, 90, 0)));
    scene.root.RemoveWidget(&list);
}

} // namespace
