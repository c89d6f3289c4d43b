// Draws the Tallomer icon: a dark rounded square with an orange-red stopwatch
// and a yellow wedge of elapsed time.
//   draw_icons png <size> <file>    a PNG for the bundle
//   draw_icons rgba <size> <file>   raw 8-bit RGBA, the pixels the app decodes from the PNG
//   draw_icons ico|icns <file>      the bundle's container formats (PNG inside)

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Channels run from 0 to 1; render() scales them to bytes, so 0.11 becomes 28.
struct Colour {
    float r, g, b;
};

constexpr Colour BACKGROUND { 0.11f, 0.11f, 0.13f };
constexpr Colour WATCH { 0.96f, 0.30f, 0.17f };
constexpr Colour WEDGE { 1.00f, 0.80f, 0.16f };
constexpr float PI = 3.14159265f;

float rounded_square(float x, float y, float half, float radius)
{
    float qx = std::fabs(x) - half + radius, qy = std::fabs(y) - half + radius;
    float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f));
    return outside + std::min(std::max(qx, qy), 0.f) - radius;
}

// Colour and coverage of one sample in the unit square [-1, 1]².
bool sample(float x, float y, Colour& out)
{
    // Returns without setting out, so the caller must not read the colour after false.
    if (rounded_square(x, y, 0.92f, 0.36f) > 0)
        return false;
    // The shapes are painted in order and a later one covers an earlier one, so moving these steps
    // changes the picture.
    out = BACKGROUND;
    // y grows downwards, so the watch sits slightly below the middle and leaves room for the
    // crown.
    const float cx = 0, cy = 0.10f, r = std::hypot(x - cx, y - cy);
    const float ring_outer = 0.62f, ring_inner = 0.50f;
    // The wedge: from twelve o'clock clockwise to about twenty past.
    float angle = std::atan2(x - cx, -(y - cy));
    // atan2 gives negative angles for the left half. Adding a full turn makes them run clockwise
    // from the top: nine o'clock goes from -PI/2 to 3PI/2.
    if (angle < 0)
        angle += 2 * PI;
    // The wedge ends at radius 0.44, which leaves a strip of background before the ring begins at
    // 0.50.
    if (r < ring_inner - 0.06f && angle < 2 * PI * 0.36f)
        out = WEDGE;
    if (r >= ring_inner && r <= ring_outer)
        out = WATCH;
    // Crown and stem on top, a small button at two o'clock.
    if (std::fabs(x - cx) < 0.07f && y < cy - ring_outer + 0.02f && y > cy - ring_outer - 0.14f)
        out = WATCH;
    // The stem spans y from -0.50 up to -0.66 and the crown goes on to -0.77. The <= here closes
    // the seam between them.
    if (std::fabs(x - cx) < 0.17f && y <= cy - ring_outer - 0.14f && y > cy - ring_outer - 0.25f)
        out = WATCH;
    float bx = cx + 0.62f * std::sin(PI / 4), by = cy - 0.62f * std::cos(PI / 4);
    // Turns the sample into the button's own axes: uy runs along the radius, ux across it, so a
    // plain box test draws a slanted button.
    float ux = (x - bx) * std::cos(PI / 4) + (y - by) * std::sin(PI / 4);
    float uy = -(x - bx) * std::sin(PI / 4) + (y - by) * std::cos(PI / 4);
    // The limit on r keeps the button's inner end from showing inside the ring.
    if (std::fabs(ux) < 0.07f && std::fabs(uy) < 0.13f && r > ring_outer - 0.01f)
        out = WATCH;
    // Centre pin.
    if (r < 0.06f)
        out = WATCH;
    return true;
}

// Takes 16 samples per pixel to smooth the edges. The result is row by row from the top, four
// bytes per pixel, with colour not multiplied by alpha.
std::vector<std::uint8_t> render(int size)
{
    constexpr int SS = 4;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < SS; ++sy) {
                for (int sx = 0; sx < SS; ++sx) {
                    // Maps the middle of a sub-cell to [-1, 1]: at size 16 the first sample lies
                    // at 0.125 / 16 * 2 - 1 = -0.984.
                    float x = ((px + (sx + 0.5f) / SS) / size) * 2 - 1;
                    float y = ((py + (sy + 0.5f) / SS) / size) * 2 - 1;
                    Colour c;
                    if (sample(x, y, c)) {
                        r += c.r;
                        g += c.g;
                        b += c.b;
                        a += 1;
                    }
                }
            }
            auto* p = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
            // Colour is averaged over the covered samples alone; dividing by all 16 would darken
            // the rim. A pixel with no coverage stays zero, which also avoids dividing by zero.
            if (a > 0) {
                p[0] = static_cast<std::uint8_t>(std::lround(r / a * 255));
                p[1] = static_cast<std::uint8_t>(std::lround(g / a * 255));
                p[2] = static_cast<std::uint8_t>(std::lround(b / a * 255));
            }
            // Alpha is the covered share: 8 of 16 samples give 127.5, rounded to 128.
            p[3] = static_cast<std::uint8_t>(std::lround(a / (SS * SS) * 255));
        }
    }
    return rgba;
}

std::vector<std::uint8_t> encode_png(int size, const std::vector<std::uint8_t>& rgba)
{
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Sends libpng's output to the vector instead of a file, so the containers can embed the image
    // and know its length. The callback finds the vector through the pointer given here.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<std::size_t>(y) * size * 4]));
    // Writes the closing part of the PNG; the bytes are complete only after this call.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Highest byte first, as ICNS wants its lengths: 264 becomes 0, 0, 1, 8.
void put_be32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(static_cast<std::uint8_t>(x >> s));
}
// Lowest byte first, as ICO wants its fields. Bits above the given number of bytes are dropped.
void put_le(std::vector<std::uint8_t>& v, std::uint32_t x, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

void write(const std::string& file, const std::vector<std::uint8_t>& bytes)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // An existing file is replaced.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}

int main(int argc, char** argv)
{
    // Without arguments the mode is empty, matches no branch and ends at the usage text with exit
    // code 2.
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "png" || mode == "rgba") && argc == 4) {
        int size = std::stoi(argv[2]);
        auto rgba = render(size);
        write(argv[3], mode == "png" ? encode_png(size, rgba) : rgba);
        return 0;
    }
    if (mode == "ico" && argc == 3) {
        // The literal 4 in the header, the offset and the loop below is the length of this list;
        // change them together.
        const int sizes[] = { 16, 32, 48, 256 };
        std::vector<std::vector<std::uint8_t>> images;
        for (int s : sizes)
            images.push_back(encode_png(s, render(s)));
        std::vector<std::uint8_t> out;
        put_le(out, 0, 2);
        put_le(out, 1, 2);
        put_le(out, 4, 2);
        // The images start after the 6-byte header and four 16-byte entries, so the first one is
        // at byte 70.
        std::uint32_t offset = 6 + 16 * 4;
        for (std::size_t i = 0; i < 4; ++i) {
            // Width and height have one byte each, and the format writes 256 as 0.
            out.push_back(sizes[i] >= 256 ? 0 : sizes[i]);
            out.push_back(sizes[i] >= 256 ? 0 : sizes[i]);
            put_le(out, 0, 2);
            put_le(out, 1, 2);
            put_le(out, 32, 2);
            put_le(out, images[i].size(), 4);
            put_le(out, offset, 4);
            // The offsets assume that the images are appended in this same order with no gaps.
            offset += images[i].size();
        }
        for (auto& image : images)
            out.insert(out.end(), image.begin(), image.end());
        write(argv[2], out);
        return 0;
    }
    if (mode == "icns" && argc == 3) {
        const std::pair<const char*, int> kinds[]
            = { { "ic07", 128 }, { "ic08", 256 }, { "ic09", 512 }, { "ic10", 1024 } };
        std::vector<std::uint8_t> body;
        for (auto [type, size] : kinds) {
            auto png = encode_png(size, render(size));
            // Copies the four letters of the type without the terminating null.
            body.insert(body.end(), type, type + 4);
            // An ICNS length includes its own 8 bytes of type and length; the same holds for the
            // whole file below.
            put_be32(body, png.size() + 8);
            body.insert(body.end(), png.begin(), png.end());
        }
        std::vector<std::uint8_t> out { 'i', 'c', 'n', 's' };
        put_be32(out, body.size() + 8);
        out.insert(out.end(), body.begin(), body.end());
        write(argv[2], out);
        return 0;
    }
    std::cerr << "usage: draw_icons png|rgba <size> <file> | draw_icons ico|icns <file>\n";
    return 2;
}
