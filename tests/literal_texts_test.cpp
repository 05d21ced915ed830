// Read-only texts (string literals, std::string::c_str()) go straight to the calls that only
// read them, and null still means what it meant.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vyrel/decorwidgets.h"
#include "vyrel/gridmenu.h"
#include "widget_scene.h"

using namespace widget_test;

TEST(LiteralTexts, WidgetTextsTakeLiteralsAndNull) {
    // A null id is stored as null, while the image further down reads a null name back as an empty
    // text.
    CWidget w;
    w.SetId("header");
    EXPECT_STREQ(w.m_pId, "header");
    const std::string id = "footer";
    w.SetId(id.c_str());
    EXPECT_STREQ(w.m_pId, "footer");
    w.SetId(nullptr);
    EXPECT_EQ(w.m_pId, nullptr);

    CImageWidget image;
    image.setImage("logo.bmp", "H,1,0,0,10,10,1,");
    EXPECT_STREQ(image.GetImageName(), "logo.bmp");
    EXPECT_STREQ(image.GetLayout(), "H,1,0,0,10,10,1,");
    std::string name = "logo2.bmp";
    // On a non-const string data() gives a char*, so this call and the one with the layout array
    // each pair a writable text with a literal, in opposite positions.
    image.setImage(name.data(), "H,1,0,0,5,5,1,"); // writable and read-only mixed
    EXPECT_STREQ(image.GetImageName(), "logo2.bmp");
    char layout[] = "V,1,0,0,5,5,1,";
    image.setImage("logo3.bmp", layout);
    EXPECT_STREQ(image.GetLayout(), "V,1,0,0,5,5,1,");
    image.setImage(nullptr, nullptr);
    EXPECT_STREQ(image.GetImageName(), "");

    CMessageWidget message;
    message.SetMessage("<b>hello</b>");
    EXPECT_STREQ(static_cast<const char*>(message.GetMessage()), "<b>hello</b>");
}

TEST(LiteralTexts, ResourceNamesTakeLiterals) {
    Scene scene(20, 20);
    const std::string path = TempPath("literal.bmp");
    // The picture is four pixels wide, with its two left columns black and its two right columns
    // white. A failed write ends the test here, since the load below needs the file.
    ASSERT_TRUE(
        WriteBmp(path, 4, 2, [](int x, int) { return x < 2 ? RGB(0, 0, 0) : RGB(255, 255, 255); }));
    auto* r = static_cast<CWidgetResource*>(
        scene.Display()->LoadImageA(path.c_str(), "BMP_MASK:1,0,0,2,2,"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_nWidth, 4);
    EXPECT_NE(r->m_pMask1, nullptr);
    // The display keeps the resource under its path and hands out the same object again.
    EXPECT_EQ(scene.Display()->GetResource(path.c_str()), r);
    EXPECT_EQ(scene.Display()->LoadImageA(nullptr, nullptr), nullptr);
    // The copy has its own buffer, so finding the resource again shows that names are compared by
    // their text and not by address.
    std::string same = path;
    EXPECT_EQ(scene.Display()->LoadImageA(same.data(), ""), r);
    EXPECT_EQ(scene.Display()->LoadImageA(same.data(), nullptr), r);

    CGridMenuContainer menu;
    _WRect mr = Rect(0, 0, 20, 20);
    menu.SetRect(&mr, true);
    menu.SetBkGround("menu.bmp", 20, 20);
    // An assertion that ends the test, because the next line dereferences the item.
    ASSERT_NE(menu.GetBackgroundItem(), nullptr);
    EXPECT_STREQ(menu.GetBackgroundItem()->GetImageName(), "menu.bmp");
    // The temporary file is no longer needed once the resource checks are done.
    std::remove(path.c_str());
}
