// Draws the pictures of the styles shipped with the program into their
// resource folders below the folder given (the style files themselves are
// written by hand). Run again after changing a picture here, and commit
// what it writes:
//
//   discwright_make_shipped_styles discwright/DVDMenuStyle

#include "platform/gdi/CImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

struct CColor {
    double r, g, b, a = 255;
};

CColor Mix(const CColor& x, const CColor& y, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return { x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t };
}

BYTE Byte(double v) { return static_cast<BYTE>(std::clamp(std::lround(v), 0L, 255L)); }

// Every pixel from `shade(x, y)`, saved as PNG (with alpha when asked).
bool Draw(const fs::path& file, int width, int height, bool alpha, const std::function<CColor(int, int)>& shade)
{
    CImage picture;
    if (!picture.Create(width, height, alpha ? 32 : 24, alpha ? CImage::createAlphaChannel : 0))
        return false;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const CColor c = shade(x, y);
            BYTE* p = static_cast<BYTE*>(picture.GetPixelAddress(x, y));
            p[0] = Byte(c.b);
            p[1] = Byte(c.g);
            p[2] = Byte(c.r);
            if (alpha)
                p[3] = Byte(c.a);
        }
    }
    std::u16string wide;
    for (char ch : file.string())
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(ch)));
    return SUCCEEDED(picture.Save(wide.c_str()));
}

struct CTheme {
    const char* folder;
    CColor top, bottom, accent, plate;
    // Thumbnail: where the button sets sit, as fractions of the page.
    int setColumns, setRows;
};

// A vertical gradient with soft rings of the accent colour. `aspect` is the
// pixel aspect the page is shown at (1 for 4:3, 4/3 for 16:9 pages kept in
// 720 × 480), so that the rings look round on both.
CColor Background(const CTheme& t, double u, double v, double aspect)
{
    CColor c = Mix(t.top, t.bottom, v);
    const double dx = (u - 0.78) * aspect * 1.5, dy = v - 0.25;
    const double d = std::sqrt(dx * dx + dy * dy);
    for (double ring : { 0.18, 0.30, 0.42 }) {
        const double band = std::exp(-std::pow((d - ring) / 0.012, 2.0));
        c = Mix(c, t.accent, band * 0.35);
    }
    return c;
}

// A rounded plate with a triangle (direction -1 left, 1 right) or a bar
// over a triangle (0: up to the top menu, 2: up one level).
CColor Arrow(const CTheme& t, int x, int y, int w, int h, int direction, bool mask)
{
    const double cx = x - (w - 1) / 2.0, cy = y - (h - 1) / 2.0;
    const double rx = w / 2.0 - 1, ry = h / 2.0 - 1;
    const double corner = 8;
    const double qx = std::max(std::abs(cx) - (rx - corner), 0.0), qy = std::max(std::abs(cy) - (ry - corner), 0.0);
    const bool inPlate = qx * qx + qy * qy <= corner * corner;
    bool inMark = false;
    const double s = h * 0.28;
    switch (direction) {
    case -1: inMark = cx >= -s && cx <= s && std::abs(cy) <= (cx + s) / 2; break;
    case 1: inMark = cx >= -s && cx <= s && std::abs(cy) <= (s - cx) / 2; break;
    case 0: inMark = (cy >= -s && cy <= s && std::abs(cx) <= (cy + s) / 2 + 1) || (cy >= -s - 4 && cy < -s - 1 && std::abs(cx) <= s); break;
    default: inMark = cy >= -s && cy <= s * 0.3 && std::abs(cx) <= (cy + s) / 1.3; break;
    }
    if (mask)
        return inMark ? CColor { 255, 255, 255, 255 } : (inPlate ? CColor { 0, 0, 0, 255 } : CColor { 0, 0, 0, 0 });
    if (!inPlate)
        return { 0, 0, 0, 0 };
    if (inMark)
        return { 250, 250, 250, 255 };
    return Mix(t.plate, t.accent, (cy + ry) / (2 * ry) * 0.5);
}

bool DrawTheme(const fs::path& root, const CTheme& t, bool frame)
{
    const fs::path folder = root / t.folder;
    fs::create_directories(folder);
    bool ok = Draw(folder / "background.png", 720, 480, false,
                  [&](int x, int y) { return Background(t, x / 719.0, y / 479.0, 1.0); })
        && Draw(folder / "background_wide.png", 720, 480, false,
            [&](int x, int y) { return Background(t, x / 719.0, y / 479.0, 4.0 / 3.0); });
    // The list picture: the page with the places of its button sets.
    ok = ok && Draw(folder / "thumbnail.png", 160, 120, false, [&](int x, int y) {
        CColor c = Background(t, x / 159.0, y / 119.0, 1.0);
        const double cw = 128.0 / t.setColumns, ch = 72.0 / t.setRows;
        const double gx = (x - 16) / cw, gy = (y - 28) / ch;
        if (gx >= 0 && gy >= 0 && gx < t.setColumns && gy < t.setRows) {
            const double fx = gx - std::floor(gx), fy = gy - std::floor(gy);
            if (fx > 0.12 && fx < 0.88 && fy > 0.12 && fy < 0.72)
                c = Mix(c, t.plate, 0.8);
            else if (fx > 0.2 && fx < 0.8 && fy > 0.78 && fy < 0.86)
                c = Mix(c, CColor { 255, 255, 255 }, 0.7);
        }
        if (y >= 106 && y <= 112 && (std::abs(x - 20) < 6 || std::abs(x - 140) < 6))
            c = Mix(c, t.accent, 0.9);
        return c;
    });
    struct CNav {
        const char* name;
        int direction;
    } const navs[] = { { "prev", -1 }, { "next", 1 }, { "top", 0 }, { "up", 2 } };
    for (const CNav& n : navs) {
        ok = ok && Draw(folder / (std::string(n.name) + ".png"), 48, 32, true,
                 [&](int x, int y) { return Arrow(t, x, y, 48, 32, n.direction, false); })
            && Draw(folder / (std::string(n.name) + "_sp.png"), 48, 32, true,
                [&](int x, int y) { return Arrow(t, x, y, 48, 32, n.direction, true); });
    }
    // The sets' second button: a small play mark.
    ok = ok && Draw(folder / "play.png", 24, 24, true, [&](int x, int y) { return Arrow(t, x, y, 24, 24, 1, false); })
        && Draw(folder / "play_sp.png", 24, 24, true, [&](int x, int y) { return Arrow(t, x, y, 24, 24, 1, true); });
    if (frame) {
        // A frame around a 160 × 120 picture, and its body: where the picture shows.
        ok = ok && Draw(folder / "frame.png", 176, 136, true, [&](int x, int y) {
            const bool inside = x >= 8 && x < 168 && y >= 8 && y < 128;
            if (inside)
                return CColor { 0, 0, 0, 0 };
            const double edge = std::min({ x, y, 175 - x, 135 - y }) / 7.0;
            return Mix(t.accent, CColor { 255, 255, 255 }, 1.0 - std::abs(edge - 0.5) * 2);
        }) && Draw(folder / "frame_Body.png", 176, 136, true, [&](int x, int y) {
            const bool inside = x >= 8 && x < 168 && y >= 8 && y < 128;
            return inside ? CColor { 255, 255, 255, 255 } : CColor { 0, 0, 0, 0 };
        });
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <style folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const CTheme themes[] = {
        { "Ocean_Grid", { 10, 40, 90 }, { 2, 10, 30 }, { 80, 190, 230 }, { 20, 70, 120 }, 3, 2 },
        { "Slate_List", { 60, 64, 70 }, { 20, 22, 26 }, { 230, 180, 70 }, { 90, 94, 100 }, 2, 4 },
        { "Gallery", { 70, 20, 30 }, { 20, 5, 10 }, { 230, 200, 120 }, { 110, 40, 50 }, 2, 2 },
        { "Filmstrip", { 20, 60, 30 }, { 5, 20, 10 }, { 200, 230, 120 }, { 40, 90, 50 }, 1, 3 },
    };
    bool ok = true;
    for (const CTheme& t : themes)
        ok = DrawTheme(root, t, std::string(t.folder) == "Gallery") && ok;
    return ok ? 0 : 1;
}
