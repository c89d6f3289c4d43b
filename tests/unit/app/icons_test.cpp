// The icon the app decodes from its embedded PNG has exactly the pixels the
// drawing tool renders for that size.

#include "app/icons.h"
#include "app_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Runs an external drawing tool for a given size, reads back the raw RGBA bytes it wrote to a
// temporary file, and compares them with the image an app accessor returns. Each case pairs an
// accessor with the edge length expected of it; both cases here use 512.
struct Case {
    host::Image (*accessor)();
    std::uint32_t size;
};

class Icons : public testing::TestWithParam<Case> { };

TEST_P(Icons, DecodedPixelsEqualTheDrawnOnes)
{
    const auto [accessor, size] = GetParam();
    tallomer::testing::TempDir dir("tallomer-icons-");
    const auto file = dir.path() / "icon.rgba";
    const std::string command
        = std::string(TALLOMER_DRAW_ICONS) + " rgba " + std::to_string(size) + " " + file.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> drawn { std::istreambuf_iterator<char>(in), {} };
    // Four bytes per pixel: size 512 needs 512 * 512 * 4 = 1,048,576 bytes. A missing or short
    // file stops the test here, before any pixels are compared.
    ASSERT_EQ(drawn.size(), std::size_t { size } * size * 4);

    const host::Image icon = accessor();
    EXPECT_EQ(icon.width, size);
    EXPECT_EQ(icon.height, size);
    EXPECT_TRUE(icon.rgba == drawn) << "the decoded pixels differ from the drawn ones";
}

INSTANTIATE_TEST_SUITE_P(
    BothUses, Icons, testing::Values(Case { app::window_icon, 512 }, Case { app::tray_icon, 512 }));

}
