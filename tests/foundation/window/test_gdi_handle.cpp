// GDI and menu owners: each object is deleted once, by its last owner.
#include <windows.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/window/gdi_handle.h"

namespace {

// Whether `object` still names a live object of the kind `type` (GetObjectType's answer).
bool IsLive(HGDIOBJ object, DWORD type) { return object && GetObjectType(object) == type; }

// Makes an object, hands it through a move and a growing vector, and checks it is gone with the
// last owner and only then.
template <typename Owner>
void ExpectDeletedOnceByTheLastOwner(typename Owner::Type (*make)(), DWORD type)
{
    typename Owner::Type raw = make();
    ASSERT_TRUE(IsLive(raw, type));
    {
        Owner first(raw);
        Owner second(std::move(first));
        EXPECT_FALSE(first.IsValid());
        std::vector<Owner> owners;
        owners.push_back(std::move(second));
        for (int i = 0; i < 8; ++i) owners.push_back(Owner(make()));
        EXPECT_TRUE(IsLive(raw, type));
    }
    EXPECT_FALSE(IsLive(raw, type));
}

HFONT MakeFont()
{
    LOGFONTW font = {};
    font.lfHeight = 16;
    return CreateFontIndirectW(&font);
}
HBRUSH MakeBrush() { return CreateSolidBrush(RGB(1, 2, 3)); }
HBITMAP MakeBitmap() { return CreateBitmap(4, 4, 1, 32, nullptr); }
HDC MakeMemoryDC() { return CreateCompatibleDC(nullptr); }

TEST(GdiOwner, EachKindIsDeletedOnceByItsLastOwner)
{
    ExpectDeletedOnceByTheLastOwner<tarnel::C_FontHandle>(MakeFont, OBJ_FONT);
    ExpectDeletedOnceByTheLastOwner<tarnel::C_BrushHandle>(MakeBrush, OBJ_BRUSH);
    ExpectDeletedOnceByTheLastOwner<tarnel::C_BitmapHandle>(MakeBitmap, OBJ_BITMAP);
    ExpectDeletedOnceByTheLastOwner<tarnel::C_MemoryDC>(MakeMemoryDC, OBJ_MEMDC);
}

TEST(GdiOwner, ReleaseHandsTheObjectOnUndeleted)
{
    HBRUSH raw = MakeBrush();
    tarnel::C_BrushHandle owner(raw);
    EXPECT_EQ(raw, owner.Release());
    EXPECT_TRUE(IsLive(raw, OBJ_BRUSH));
    DeleteObject(raw);
}

TEST(MenuOwner, DestroysTheMenuWithTheLastOwner)
{
    HMENU raw = CreatePopupMenu();
    ASSERT_TRUE(IsMenu(raw));
    {
        tarnel::C_MenuHandle first(raw);
        tarnel::C_MenuHandle second(std::move(first));
        EXPECT_TRUE(IsMenu(raw));
    }
    EXPECT_FALSE(IsMenu(raw));
    tarnel::C_MenuHandle replaced(CreatePopupMenu());
    HMENU old = replaced.Get();
    replaced.Reset(CreatePopupMenu());
    EXPECT_FALSE(IsMenu(old));
    EXPECT_TRUE(IsMenu(replaced.Get()));
}

}  // namespace
