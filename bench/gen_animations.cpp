// Writes the generated inputs of the optimiser benchmark with giflib's
// encoder: animations as a program that knows nothing of optimisation writes
// them, every frame whole and opaque at (0, 0) on one global table, so that
// what an optimiser finds is what repeats from frame to frame.
//
//   cartoon-N.gif  100 frames of 480 x 270, 32 flat colours, 4 hundredths
//                  each: a static landscape (sky bands, hills, a house, trees,
//                  a sun) with a few flat shapes moving over it (a bouncing
//                  ball, a car, a bird flapping, a cloud drifting).
//   capture-N.gif  40 frames of 1280 x 720, 64 colours, 10 hundredths each:
//                  a desktop screen recording; windows with text, one of them
//                  dragged across the screen for a while, typing in an
//                  editor, a blinking cursor, a clock and a moving pointer.
//
//   gen_animations OUTDIR
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Files are numbered from 1, so main() writes cartoon-1 to cartoon-3 and capture-1 to capture-3.
constexpr int kFilesPerKind = 3;
constexpr double kPi = 3.14159265358979323846;

// --- Pictures of colour indices and what is drawn on them.

class Picture {
public:
    // One byte per pixel, stored row by row with no padding, so pixel (x, y) sits at y * width +
    // x. WriteGif() hands rows straight to the encoder on that assumption.
    Picture(int width, int height, uint8_t fill)
        : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<uint8_t>& Pixels() const { return pixels_; }

    // Pixels outside the picture are dropped. FillEllipse(), FillTriangle() and DrawGlyph() rely
    // on this test when a shape hangs over a border, as the cloud does at x = -60.
    void Set(int x, int y, uint8_t index) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<size_t>(y) * width_ + x] = index;
    }

    void FillRect(int left, int top, int width, int height, uint8_t index) {
        // The rectangle is clipped once here instead of pixel by pixel. One that lies wholly to
        // the side ends up with x1 below x0: the car at left = 500 on a 480 wide picture gives 500
        // and 480, and the count is then raised from -20 to 0.
        const int x0 = std::max(0, left), y0 = std::max(0, top);
        const int x1 = std::min(width_, left + width), y1 = std::min(height_, top + height);
        for (int y = y0; y < y1; ++y)
            std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_ + x0, std::max(0, x1 - x0), index);
    }

    // A pixel is painted when its centre, at +0.5, lies within the ellipse scaled to a unit
    // circle. Both radii must be non-zero because they are divisors. The casts round towards zero,
    // which for a negative start skips only pixels left of or above the picture, and the + 1 at
    // the far end makes up for the fraction cut off there.
    void FillEllipse(double cx, double cy, double rx, double ry, uint8_t index) {
        for (int y = static_cast<int>(cy - ry); y <= static_cast<int>(cy + ry) + 1; ++y)
            for (int x = static_cast<int>(cx - rx); x <= static_cast<int>(cx + rx) + 1; ++x) {
                const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1.0) Set(x, y, index);
            }
    }

    // A triangle, filled by testing each pixel's centre against its three edges.
    void FillTriangle(double ax, double ay, double bx, double by, double cx, double cy, uint8_t index) {
        const int x0 = static_cast<int>(std::floor(std::min({ax, bx, cx})));
        const int x1 = static_cast<int>(std::ceil(std::max({ax, bx, cx})));
        const int y0 = static_cast<int>(std::floor(std::min({ay, by, cy})));
        const int y1 = static_cast<int>(std::ceil(std::max({ay, by, cy})));
        // Cross product of the edge p to q with the vector from p to the point: its sign tells on
        // which side the point lies, and 0 means on the line. For the edge (0, 0) to (1, 0) and
        // the point (0, 1) it is 1 * 1 - 0 * 0 = 1.
        auto edge = [](double px, double py, double qx, double qy, double x, double y) {
            return (qx - px) * (y - py) - (qy - py) * (x - px);
        };
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double e0 = edge(ax, ay, bx, by, px, py), e1 = edge(bx, by, cx, cy, px, py),
                             e2 = edge(cx, cy, ax, ay, px, py);
                // Inside means the same side of all three edges. Both signs are accepted, so
                // callers may give the corners clockwise or anticlockwise; the turning stripe and
                // the flapping wing need not care about their order.
                if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) Set(x, y, index);
            }
    }

private:
    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
};

// One GIF89a file: a global table, a looping NETSCAPE2.0 extension, every
// frame whole at (0, 0) with a Graphic Control Extension (keep, delay, no
// transparency).
bool WriteGif(const std::string& path, const std::vector<GifColorType>& colors, const std::vector<Picture>& frames,
              int delay) {
    int error = 0;
    // The false lets an existing file of that name be overwritten, so the generator can be run
    // again into the same directory.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) return false;
    // The version has to be chosen before EGifPutScreenDesc(), which writes the signature at the
    // start of the file.
    EGifSetGifVersion(gif, true);
    // giflib makes a colour map only for a count that is a power of two, which is why the palettes
    // have exactly 32 and 64 entries. The map stays owned by this function: the encoder takes its
    // own copy, and ours is freed at the end.
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    // The logical screen takes its size from the first frame, so frames must not be empty, and the
    // other frames are expected to have the same size.
    bool ok = EGifPutScreenDesc(gif, frames[0].Width(), frames[0].Height(), GifBitSize(static_cast<int>(colors.size())),
                                0, map) == GIF_OK;
    const unsigned char netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block id 1, then the loop count as a 16-bit little-endian number; 0 means repeat for
    // ever.
    const unsigned char loop[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof netscape, netscape) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    for (const Picture& frame : frames) {
        if (!ok) break;
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        // The delay is in hundredths of a second, so 4 gives 25 frames a second and 10 gives 10.
        control.DelayTime = delay;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // The control extension applies to the image that follows it, so it must be written before
        // the image descriptor. The null colour map makes the frame use the global table.
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, frame.Width(), frame.Height(), false, nullptr) == GIF_OK;
        // Rows go in from top to bottom, matching the non-interlaced descriptor above. The cast is
        // there because EGifPutLine() takes a non-const pointer.
        for (int y = 0; ok && y < frame.Height(); ++y)
            ok = EGifPutLine(gif, const_cast<GifByteType*>(frame.Pixels().data()) + static_cast<size_t>(y) * frame.Width(),
                             frame.Width()) == GIF_OK;
    }
    GifFreeMapObject(map);
    // The file is closed first and ok tested second, so that the short circuit cannot skip the
    // close after an earlier failure. An error while closing also counts as a failed write.
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

GifColorType Rgb(int r, int g, int b) {
    return {static_cast<GifByteType>(r), static_cast<GifByteType>(g), static_cast<GifByteType>(b)};
}

// --- cartoon

constexpr int kCartoonWidth = 480;
constexpr int kCartoonHeight = 270;
constexpr int kCartoonFrames = 100;
constexpr int kCartoonDelay = 4;
constexpr int kCartoonColors = 32;

// Colour indices of the cartoon's table.
enum CartoonInk : uint8_t {
    // The order must match the list in CartoonPalette() entry for entry, since these values index
    // it directly. kCartoonInks comes last and so holds the number of inks, 25.
    kSky0, kSky1, kSky2, kSky3, kSun, kHillFar, kHillNear, kGround, kRoad, kRoadLine, kWall, kRoof, kWindow, kDoor,
    kTrunk, kLeaves, kLeavesDark, kCloud, kBall, kBallStripe, kCarBody, kCarWindow, kWheel, kBird, kBeak,
    kCartoonInks
};

// Fails the build if an ink is added that would have no place in the colour table.
static_assert(kCartoonInks <= kCartoonColors);

std::vector<GifColorType> CartoonPalette(std::mt19937& rng) {
    // Hand-picked flat colours, shifted a little per file.
    const int shift = static_cast<int>(rng() % 24);
    std::vector<GifColorType> colors = {
        Rgb(90, 150, 230),  Rgb(110, 170, 240), Rgb(140, 190, 245), Rgb(175, 210, 250), Rgb(255, 220, 60),
        Rgb(100, 160, 90),  Rgb(70, 140, 60),   Rgb(120, 180, 70),  Rgb(90, 90, 95),    Rgb(240, 240, 230),
        Rgb(230, 200, 150), Rgb(180, 60, 50),   Rgb(120, 180, 220), Rgb(110, 70, 40),   Rgb(100, 70, 40),
        Rgb(60, 150, 60),   Rgb(40, 110, 40),   Rgb(250, 250, 250), Rgb(230, 50, 60),   Rgb(250, 230, 90),
        Rgb(40, 90, 200),   Rgb(170, 220, 250), Rgb(30, 30, 30),    Rgb(50, 40, 60),    Rgb(250, 160, 40),
    };
    // Only red moves, by -12 to 11, since shift is 0 to 23. The clamp keeps values from wrapping
    // in the byte: the sun's 255 + 11 stays 255 instead of turning into 10.
    for (auto& c : colors) c.Red = static_cast<GifByteType>(std::clamp(c.Red + shift - 12, 0, 255));
    // Pads the 25 colours with black up to the table size that the GIF needs.
    colors.resize(kCartoonColors, Rgb(0, 0, 0));
    return colors;
}

// Paints from back to front, each layer covering the one before: sky, sun, hills, ground, road,
// house, trees. The random draws come from the caller's generator in a fixed order, so an added or
// removed draw changes everything drawn after it, including the ball's speed in Cartoon().
Picture CartoonBackground(std::mt19937& rng) {
    Picture picture(kCartoonWidth, kCartoonHeight, kSky0);
    const uint8_t bands[] = {kSky0, kSky1, kSky2, kSky3};
    // Four bands of 40 rows cover rows 0 to 159; the last band's colour then continues below,
    // behind the hills.
    for (int b = 0; b < 4; ++b) picture.FillRect(0, b * 40, kCartoonWidth, 40, bands[b]);
    picture.FillRect(0, 160, kCartoonWidth, kCartoonHeight - 160, kSky3);
    picture.FillEllipse(400 + static_cast<int>(rng() % 40), 45, 26, 26, kSun);
    // Hills: the far ones, then the near ones, as sums of sines.
    const double phase = static_cast<double>(rng() % 1000) / 100.0;
    for (int x = 0; x < kCartoonWidth; ++x) {
        // The top of the far hills stays between rows 124 and 176, and that of the near ones
        // between 173 and 197. Both lie above row 215, so the ground drawn later always meets a
        // hill and not the sky.
        const int far = 150 + static_cast<int>(18 * std::sin(x / 60.0 + phase) + 8 * std::sin(x / 23.0));
        const int nearTop = 185 + static_cast<int>(12 * std::sin(x / 45.0 + 2 * phase));
        for (int y = far; y < kCartoonHeight; ++y) picture.Set(x, y, kHillFar);
        for (int y = nearTop; y < kCartoonHeight; ++y) picture.Set(x, y, kHillNear);
    }
    picture.FillRect(0, 215, kCartoonWidth, kCartoonHeight - 215, kGround);
    picture.FillRect(0, 232, kCartoonWidth, 26, kRoad);
    for (int x = 10; x < kCartoonWidth; x += 40) picture.FillRect(x, 244, 20, 3, kRoadLine);
    // A house.
    const int house = 60 + static_cast<int>(rng() % 60);
    picture.FillRect(house, 165, 80, 52, kWall);
    // The roof overhangs the 80 pixel wall by 8 on each side, and its base at 166 overlaps the
    // wall's top row 165 so that no gap shows.
    picture.FillTriangle(house - 8, 166, house + 88, 166, house + 40, 128, kRoof);
    picture.FillRect(house + 10, 178, 18, 16, kWindow);
    picture.FillRect(house + 52, 178, 18, 16, kWindow);
    picture.FillRect(house + 32, 188, 16, 29, kDoor);
    // Trees.
    for (int t = 0; t < 4; ++t) {
        const int x = 220 + t * 60 + static_cast<int>(rng() % 20);
        picture.FillRect(x - 4, 180, 8, 36, kTrunk);
        // The crown reaches down to row 194 and hides the top of the trunk, which starts at 180.
        // Even trees get the lighter leaves.
        picture.FillEllipse(x, 170, 20, 24, t % 2 == 0 ? kLeaves : kLeavesDark);
    }
    return picture;
}

// Builds the whole animation in memory, about 13 MB at one byte per pixel. The same seed gives the
// same frames.
std::vector<Picture> Cartoon(uint32_t seed) {
    std::mt19937 rng(seed);
    const Picture background = CartoonBackground(rng);
    std::vector<Picture> frames;
    const double ballSpeed = 3.0 + static_cast<double>(rng() % 3);
    for (int f = 0; f < kCartoonFrames; ++f) {
        // Starting from a fresh copy wipes the shapes of the previous frame, so outside the moving
        // shapes every frame is identical to the background.
        Picture frame = background;
        const double t = static_cast<double>(f) / kCartoonFrames;
        // A cloud drifting slowly.
        const double cloudX = -60 + t * (kCartoonWidth + 120);
        frame.FillEllipse(cloudX, 40, 34, 14, kCloud);
        frame.FillEllipse(cloudX + 24, 32, 24, 14, kCloud);
        frame.FillEllipse(cloudX - 22, 36, 20, 11, kCloud);
        // A ball bouncing along the grass, its stripe turning.
        const double ballX = std::fmod(20 + f * ballSpeed, kCartoonWidth + 40) - 20;
        // The absolute value turns the sine into bounces of 18 frames each: the ball is at row 205
        // for frames 0 and 18 and at its peak, row 145, for frame 9.
        const double ballY = 205 - 60 * std::fabs(std::sin(f * kPi / 18));
        frame.FillEllipse(ballX, ballY, 12, 12, kBall);
        const double turn = f * 0.4;
        // A wedge from the ball's centre, 0.7 radians wide, turning by 0.4 radians a frame.
        frame.FillTriangle(ballX, ballY, ballX + 12 * std::cos(turn), ballY + 12 * std::sin(turn),
                           ballX + 12 * std::cos(turn + 0.7), ballY + 12 * std::sin(turn + 0.7), kBallStripe);
        // A car driving from right to left.
        const int carX = kCartoonWidth + 20 - (f * 7) % (kCartoonWidth + 120);
        frame.FillRect(carX, 232, 70, 16, kCarBody);
        frame.FillRect(carX + 14, 220, 38, 14, kCarBody);
        frame.FillRect(carX + 19, 223, 12, 9, kCarWindow);
        frame.FillRect(carX + 35, 223, 12, 9, kCarWindow);
        frame.FillEllipse(carX + 14, 249, 7, 7, kWheel);
        frame.FillEllipse(carX + 56, 249, 7, 7, kWheel);
        // A bird flapping across the sky.
        const double birdX = 30 + t * 420, birdY = 90 + 15 * std::sin(f / 7.0);
        // Three frames up, three frames down. Rows grow downwards, so -10 raises the wing tip.
        const double wing = (f % 6 < 3) ? -10 : 8;
        frame.FillEllipse(birdX, birdY, 9, 5, kBird);
        frame.FillTriangle(birdX - 4, birdY, birdX + 4, birdY, birdX - 6, birdY + wing, kBird);
        frame.FillTriangle(birdX + 8, birdY - 2, birdX + 8, birdY + 2, birdX + 14, birdY, kBeak);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// --- capture

constexpr int kCaptureWidth = 1280;
constexpr int kCaptureHeight = 720;
constexpr int kCaptureFrames = 40;
constexpr int kCaptureDelay = 10;
constexpr int kCaptureColors = 64;
constexpr int kGlyphWidth = 7;
constexpr int kGlyphHeight = 12;
constexpr int kGlyphCount = 80;
// Leaves 4 empty rows between lines of 12 pixel high glyphs.
constexpr int kLineHeight = 16;
constexpr int kTitleHeight = 22;

// Colour indices of the capture's table.
enum CaptureInk : uint8_t {
    // The gaps hold ranges: 4 to 7 are the title colours of the four windows, and 16 to 23 the
    // eight desktop icons. A fifth window would take 8, which is kInk.
    kDesktop = 1, kBorder, kPaper, kTitleFirst, kInk = 8, kTaskBar, kClockInk, kPointer, kPointerEdge, kIconFirst = 16
};

struct Font {
    std::vector<std::vector<bool>> glyphs;
};

// Makes up random letter shapes, each from four strokes of up to four pixels, across or down.
Font MakeFont(std::mt19937& rng) {
    Font font;
    for (int g = 0; g < kGlyphCount; ++g) {
        std::vector<bool> bits(kGlyphWidth * kGlyphHeight, false);
        // Strokes inside a 5 x 8 box, like small screen text.
        for (int s = 0; s < 4; ++s) {
            const int x = 1 + static_cast<int>(rng() % 5), y = 2 + static_cast<int>(rng() % 8);
            const bool vertical = (rng() & 1) != 0;
            for (int k = 0; k < 4; ++k) {
                // A stroke that would leave the cell is shortened by setting its last pixel again:
                // from x = 5 the columns are 5, 6, 6, 6.
                const int px = vertical ? x : std::min(kGlyphWidth - 1, x + k);
                const int py = vertical ? std::min(kGlyphHeight - 1, y + k) : y;
                bits[static_cast<size_t>(py * kGlyphWidth + px)] = true;
            }
        }
        font.glyphs.push_back(bits);
    }
    return font;
}

// Paints the whole cell, ink and paper, so whatever was beneath it is replaced.
void DrawGlyph(Picture& picture, const Font& font, int glyph, int left, int top, uint8_t ink, uint8_t paper) {
    // Accepts any int. Random values cast to int may be negative, and % keeps the sign, so the
    // count is added before a second %: -5 becomes 75, and 85 becomes 5.
    const auto& bits = font.glyphs[static_cast<size_t>((glyph % kGlyphCount + kGlyphCount) % kGlyphCount)];
    for (int y = 0; y < kGlyphHeight; ++y)
        for (int x = 0; x < kGlyphWidth; ++x) picture.Set(left + x, top + y, bits[static_cast<size_t>(y * kGlyphWidth + x)] ? ink : paper);
}

struct Window {
    // The area inside the border; DrawWindow() paints the border one pixel outside it.
    int left, top, width, height;
    // A colour index, not text.
    uint8_t title;
    std::vector<std::vector<int>> lines;  // glyphs of each line of text
};

// Text is clipped by the picture but not by the window, so whoever fills the lines must keep them
// within the width and height.
void DrawWindow(Picture& picture, const Font& font, const Window& win) {
    picture.FillRect(win.left - 1, win.top - 1, win.width + 2, win.height + 2, kBorder);
    picture.FillRect(win.left, win.top, win.width, win.height, kPaper);
    picture.FillRect(win.left, win.top, win.width, kTitleHeight, win.title);
    for (size_t line = 0; line < win.lines.size(); ++line)
        for (size_t c = 0; c < win.lines[line].size(); ++c)
            DrawGlyph(picture, font, win.lines[line][c], win.left + 6 + static_cast<int>(c) * kGlyphWidth,
                      win.top + 28 + static_cast<int>(line) * kLineHeight, kInk, kPaper);
}

std::vector<GifColorType> CapturePalette(std::mt19937& rng) {
    std::vector<GifColorType> colors(kCaptureColors);
    // Every entry starts random and the fixed inks are set afterwards, so text stays readable on
    // its paper while title bars and icons differ from file to file.
    for (auto& c : colors)
        c = Rgb(static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256));
    colors[kDesktop] = Rgb(40, 90, 130);
    colors[kBorder] = Rgb(60, 60, 60);
    colors[kPaper] = Rgb(250, 250, 250);
    colors[kInk] = Rgb(20, 20, 20);
    colors[kTaskBar] = Rgb(30, 30, 40);
    colors[kClockInk] = Rgb(230, 230, 230);
    colors[kPointer] = Rgb(255, 255, 255);
    colors[kPointerEdge] = Rgb(0, 0, 0);
    return colors;
}

// Windows, pointer and typed text carry over from frame to frame, while the pixels are drawn anew
// each time. Holds all 40 frames in memory, about 37 MB.
std::vector<Picture> Capture(uint32_t seed) {
    std::mt19937 rng(seed);
    const Font font = MakeFont(rng);
    std::vector<Window> windows;
    for (int w = 0; w < 4; ++w) {
        // Braces evaluate their items from left to right, so the draws for left, top, width and
        // height happen in that order.
        Window win{static_cast<int>(rng() % 600), 20 + static_cast<int>(rng() % 250), 400 + static_cast<int>(rng() % 300),
                   250 + static_cast<int>(rng() % 250), static_cast<uint8_t>(kTitleFirst + w), {}};
        // The 34 leaves room for the 28 rows above the first line and a margin below. The least
        // height, 250, gives 216 / 16 = 13 lines, so lines is never empty.
        for (int line = 0; line < (win.height - 34) / kLineHeight; ++line) {
            // The 3 keeps text inside the window: a width of 400 allows up to 53 glyphs, which end
            // at 6 + 53 * 7 = 377. A length of 0 leaves a blank line.
            std::vector<int> glyphs(rng() % static_cast<uint32_t>(win.width / kGlyphWidth - 3));
            for (int& g : glyphs) g = static_cast<int>(rng());
            win.lines.push_back(std::move(glyphs));
        }
        windows.push_back(std::move(win));
    }
    // The editor is the top window; the one under it gets dragged.
    Window& editor = windows.back();
    Window& dragged = windows[windows.size() - 2];
    // The last line is emptied to take the typing: 16 frames of 3 glyphs end at 6 + 48 * 7 = 342,
    // within the smallest window width of 400.
    editor.lines.back().clear();
    const int dragStart = 8, dragEnd = 24;
    // A step of 14 to 19 pixels right and -4 to 4 down. Over the 16 frames of the drag the window
    // moves 224 to 304 pixels to the right.
    const int dragDx = 14 + static_cast<int>(rng() % 6), dragDy = 4 - static_cast<int>(rng() % 9);

    std::vector<Picture> frames;
    int pointerX = dragged.left + 60, pointerY = dragged.top + 10;
    for (int f = 0; f < kCaptureFrames; ++f) {
        const bool dragging = f >= dragStart && f < dragEnd;
        if (dragging) {
            dragged.left += dragDx;
            dragged.top += dragDy;
            // Window and pointer move by the same step, so the pointer keeps its place relative to
            // the window during the drag.
            pointerX += dragDx;
            pointerY += dragDy;
        } else {
            // Otherwise the pointer wanders at random, up to 15 pixels sideways and 10 up or down
            // a frame.
            pointerX += static_cast<int>(rng() % 31) - 15;
            pointerY += static_cast<int>(rng() % 21) - 10;
        }
        // Typing on the editor's last line, a few characters a frame once the drag is over.
        if (f >= dragEnd)
            for (int k = 0; k < 3; ++k) editor.lines.back().push_back(static_cast<int>(rng()));
        Picture frame(kCaptureWidth, kCaptureHeight, kDesktop);
        for (int i = 0; i < 8; ++i) frame.FillRect(24, 24 + i * 80, 48, 48, static_cast<uint8_t>(kIconFirst + i));
        // The vector's order is the stacking order: later windows cover earlier ones, and the
        // editor is drawn last. Icons, drawn before, can be hidden by windows.
        for (const Window& win : windows) DrawWindow(frame, font, win);
        // The blinking text cursor after the typed text.
        if (f % 2 == 0)
            frame.FillRect(editor.left + 6 + static_cast<int>(editor.lines.back().size()) * kGlyphWidth,
                           editor.top + 28 + static_cast<int>(editor.lines.size() - 1) * kLineHeight, 2, kGlyphHeight,
                           kInk);
        // The task bar and its clock, which changes every ten frames.
        frame.FillRect(0, kCaptureHeight - 30, kCaptureWidth, 30, kTaskBar);
        // The integer division comes first, so frames 0 to 9 show glyphs 0 to 4, frames 10 to 19
        // show 7 to 11, and so on.
        for (int c = 0; c < 5; ++c)
            DrawGlyph(frame, font, f / 10 * 7 + c, kCaptureWidth - 60 + c * kGlyphWidth, kCaptureHeight - 22, kClockInk,
                      kTaskBar);
        // The pointer.
        for (int y = 0; y < 16; ++y) {
            // The rows widen from 1 pixel at the tip to 10 at y = 15, each closed on its right by
            // one edge pixel. Drawn last, the pointer lies over everything else.
            const int width = std::max(1, y * 2 / 3);
            frame.FillRect(pointerX, pointerY + y, width, 1, kPointer);
            frame.Set(pointerX + width, pointerY + y, kPointerEdge);
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace

// Returns 0 on success, 1 when a file could not be written and 2 for wrong arguments. OUTDIR must
// already exist, since opening a file does not create its directory.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_animations OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (int n = 1; n <= kFilesPerKind; ++n) {
        const auto seed = static_cast<uint32_t>(n * 104729);
        // Kept apart from the generators inside Cartoon() and Capture(), so the order in which a
        // call's arguments are evaluated does not matter. The && runs the cartoon first, so its
        // palette always draws from this generator before the capture's.
        std::mt19937 paletteRng(seed);
        const bool ok =
            WriteGif(dir + "/cartoon-" + std::to_string(n) + ".gif", CartoonPalette(paletteRng), Cartoon(seed),
                     kCartoonDelay) &&
            WriteGif(dir + "/capture-" + std::to_string(n) + ".gif", CapturePalette(paletteRng), Capture(seed),
                     kCaptureDelay);
        // Stops at the first failure; files written before it stay in place.
        if (!ok) {
            std::fprintf(stderr, "gen_animations: cannot write the files into %s\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}
