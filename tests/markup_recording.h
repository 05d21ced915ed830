// A fixture for markup tests: a canvas with the base font (Tahoma, 13 pixels) selected, and every
// word DrawHTML sends to DrawTextA recorded with its place.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/text_engine.h"
#include "text_canvas.h"
#include "vyrel/drawhtml.h"

class MarkupRecording : public ::testing::Test {
  protected:
    explicit MarkupRecording(int canvasHeight = 200) : canvas(600, canvasHeight) {}

    void SetUp() override {
        LOGFONTA lf = MakeLogFont("Tahoma", -13);
        base = CreateFontIndirectA(&lf);
        previous = SelectObject(canvas.dc, base);
        vyrel::text::set_draw_observer(&MarkupRecording::Record, this);
        SIZE s{};
        GetTextExtentPoint32A(canvas.dc, "\xC5\x79", 2, &s);
        line = s.cy;
    }
    void TearDown() override {
        vyrel::text::set_draw_observer(nullptr, nullptr);
        SelectObject(canvas.dc, previous);
        DeleteObject(base);
    }
    static void Record(void* self, const vyrel::text::DrawRecord& r) {
        static_cast<MarkupRecording*>(self)->records.push_back(r);
    }
    int Draw(const std::string& markup, RECT rect, UINT format = DT_WORDBREAK) {
        records.clear();
        canvas.Clear();
        return DrawHTML(canvas.dc, markup.data(), int(markup.size()), &rect, format);
    }
    // Width of s in that font, as the renderer measures it.
    int Measure(const LOGFONTA& lf, const std::string& s) {
        HFONT f = CreateFontIndirectA(&lf);
        HGDIOBJ old = SelectObject(canvas.dc, f);
        SIZE size{};
        GetTextExtentPoint32A(canvas.dc, s.data(), int(s.size()), &size);
        SelectObject(canvas.dc, old);
        DeleteObject(f);
        return size.cx;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& r : records)
            out.push_back(r.text);
        return out;
    }

    TextCanvas canvas;
    HFONT base = nullptr;
    HGDIOBJ previous = nullptr;
    int line = 0; // the base font's line height
    std::vector<vyrel::text::DrawRecord> records;
};
