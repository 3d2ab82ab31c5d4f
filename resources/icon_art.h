// The programs' icon, drawn in code: a blue disc with a white pause sign, at 16, 32 and 48 pixels,
// and its encoding as an .ico file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vakto_icon {

// One square picture, rows from the top, pixels as 0xAARRGGBB (straight alpha).
struct Picture {
    int size = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * size + x]; }
};

// The sizes the .ico holds, smallest first.
const std::vector<int>& IconSizes();

// The drawing at `size` pixels (8 to 255); an empty picture for other sizes.
Picture Draw(int size);

// An .ico file of 32-bit pictures with their transparency masks; empty when a picture's size is
// outside 1..255.
std::vector<unsigned char> EncodeIco(const std::vector<Picture>& pictures);

// The file resources/vakto.ico: every size of IconSizes().
std::vector<unsigned char> IconFile();

}  // namespace vakto_icon
