// Integer arithmetic only, so every compiler draws the same bytes as the committed file.
#include "resources/icon_art.h"

namespace vakto_icon {

namespace {

// Samples per pixel side for the disc's smooth edge.
const int kSamples = 8;

struct Rgb {
    int r, g, b;
};

const Rgb kTop = {0x3C, 0x8D, 0xDC};
const Rgb kBottom = {0x17, 0x5A, 0xA8};
const Rgb kRim = {0x10, 0x3F, 0x7A};
const Rgb kSign = {0xFF, 0xFF, 0xFF};

// Disc colour at sample row `sy` of `rows`: a gradient from top to bottom.
Rgb Fill(int sy, int rows)
{
    Rgb c;
    c.r = kTop.r + (kBottom.r - kTop.r) * sy / (rows - 1);
    c.g = kTop.g + (kBottom.g - kTop.g) * sy / (rows - 1);
    c.b = kTop.b + (kBottom.b - kTop.b) * sy / (rows - 1);
    return c;
}

// The pause sign on whole pixels, so it stays sharp at every size: two bars of 3/16 of the
// width with 2/16 between them, half the height, centred.
bool InSign(int x, int y, int size)
{
    const int bar = (size * 3 + 8) / 16;
    const int gap = (size * 2 + 8) / 16;
    const int left = (size - 2 * bar - gap) / 2;
    const int top = size / 4;
    const int bottom = size - size / 4;
    if (y < top || y >= bottom) return false;
    return (x >= left && x < left + bar) || (x >= left + bar + gap && x < left + 2 * bar + gap);
}

uint32_t Pack(int a, int r, int g, int b)
{
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}

// One pixel of the disc: the samples inside it, averaged with their coverage as alpha.
uint32_t DiscPixel(int x, int y, int size)
{
    // Coordinates in units of 1/(2 * kSamples) pixel, so sample centres are whole numbers.
    const long long scale = 2 * kSamples;
    const long long centre = static_cast<long long>(kSamples) * size;
    const long long radius = static_cast<long long>(kSamples) * (size - 1);
    const int rimPixels = size >= 40 ? 2 : 1;
    const long long inner = radius - scale * rimPixels;
    long long r = 0, g = 0, b = 0, covered = 0;
    for (int j = 0; j < kSamples; ++j) {
        const int sy = y * kSamples + j;
        const long long dy = 2LL * sy + 1 - centre;
        for (int i = 0; i < kSamples; ++i) {
            const long long dx = 2LL * (x * kSamples + i) + 1 - centre;
            const long long d2 = dx * dx + dy * dy;
            if (d2 > radius * radius) continue;
            const Rgb c = d2 > inner * inner ? kRim : Fill(sy, size * kSamples);
            r += c.r;
            g += c.g;
            b += c.b;
            ++covered;
        }
    }
    if (covered == 0) return 0;
    const int all = kSamples * kSamples;
    return Pack(static_cast<int>((covered * 255 + all / 2) / all), static_cast<int>(r / covered),
                static_cast<int>(g / covered), static_cast<int>(b / covered));
}

void PutWord(std::vector<unsigned char>& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8 & 0xFF));
}

void PutDword(std::vector<unsigned char>& out, uint32_t value)
{
    PutWord(out, value & 0xFFFF);
    PutWord(out, value >> 16);
}

size_t MaskStride(int size) { return static_cast<size_t>((size + 31) / 32) * 4; }

// A BITMAPINFOHEADER picture as an .ico holds it: double height (colour rows, then the mask),
// rows from the bottom.
std::vector<unsigned char> EncodeBitmap(const Picture& picture)
{
    const int size = picture.size;
    const size_t stride = MaskStride(size);
    std::vector<unsigned char> out;
    PutDword(out, 40);
    PutDword(out, static_cast<uint32_t>(size));
    PutDword(out, static_cast<uint32_t>(size * 2));
    PutWord(out, 1);
    PutWord(out, 32);
    PutDword(out, 0);
    PutDword(out, static_cast<uint32_t>(size * size * 4 + stride * size));
    for (int i = 0; i < 4; ++i) PutDword(out, 0);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) PutDword(out, picture.At(x, y));
    for (int y = size - 1; y >= 0; --y) {
        std::vector<unsigned char> row(stride, 0);
        // A set bit is a transparent pixel for systems that ignore the alpha channel.
        for (int x = 0; x < size; ++x)
            if ((picture.At(x, y) >> 24) == 0) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

const std::vector<int>& IconSizes()
{
    static const std::vector<int> sizes = {16, 32, 48};
    return sizes;
}

Picture Draw(int size)
{
    Picture picture;
    if (size < 8 || size > 255) return picture;
    picture.size = size;
    picture.pixels.resize(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            picture.pixels[static_cast<size_t>(y) * size + x] =
                InSign(x, y, size) ? Pack(0xFF, kSign.r, kSign.g, kSign.b) : DiscPixel(x, y, size);
    return picture;
}

std::vector<unsigned char> EncodeIco(const std::vector<Picture>& pictures)
{
    std::vector<std::vector<unsigned char>> bitmaps;
    for (const Picture& picture : pictures) {
        if (picture.size < 1 || picture.size > 255 ||
            picture.pixels.size() != static_cast<size_t>(picture.size) * picture.size)
            return std::vector<unsigned char>();
        bitmaps.push_back(EncodeBitmap(picture));
    }
    std::vector<unsigned char> out;
    PutWord(out, 0);
    PutWord(out, 1);  // icon, not cursor
    PutWord(out, static_cast<unsigned>(pictures.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        out.push_back(static_cast<unsigned char>(pictures[i].size));
        out.push_back(static_cast<unsigned char>(pictures[i].size));
        out.push_back(0);  // no palette
        out.push_back(0);
        PutWord(out, 1);
        PutWord(out, 32);
        PutDword(out, static_cast<uint32_t>(bitmaps[i].size()));
        PutDword(out, offset);
        offset += static_cast<uint32_t>(bitmaps[i].size());
    }
    for (const std::vector<unsigned char>& bitmap : bitmaps) out.insert(out.end(), bitmap.begin(), bitmap.end());
    return out;
}

std::vector<unsigned char> IconFile()
{
    std::vector<Picture> pictures;
    for (int size : IconSizes()) pictures.push_back(Draw(size));
    return EncodeIco(pictures);
}

}  // namespace vakto_icon
