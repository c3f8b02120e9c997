#include "visual/colormap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace orbweave;

namespace {

int Channel(std::uint32_t argb, int shift) {
    return static_cast<int>((argb >> shift) & 0xFFu);
}

// CIE L* of an sRGB colour (D65), from the sRGB transfer curve and the luminance row of
// the sRGB-to-XYZ matrix.
double Lightness(std::uint32_t argb) {
    auto linear = [](int level) {
        const double c = level / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double y = 0.2126 * linear(Channel(argb, 16)) + 0.7152 * linear(Channel(argb, 8)) +
                     0.0722 * linear(Channel(argb, 0));
    return y > 216.0 / 24389.0 ? 116.0 * std::cbrt(y) - 16.0 : y * 24389.0 / 27.0;
}

void ExpectNear(std::uint32_t got, std::uint32_t want, int tolerance, const char* what) {
    EXPECT_EQ(got >> 24, 0xFFu) << what;
    for (int shift : {16, 8, 0})
        EXPECT_LE(std::abs(Channel(got, shift) - Channel(want, shift)), tolerance)
            << what << std::hex << ": got " << got << ", want " << want;
}

TEST(ColorMapTest, NamesReadInAnyCaseAndUnknownNamesGiveNothing) {
    struct Case {
        const char* name;
        std::optional<ColorMapKind> kind;
    };
    const Case cases[] = {{"grey", ColorMapKind::Grey},
                          {"Gray", ColorMapKind::Grey},
                          {"viridis", ColorMapKind::Viridis},
                          {"MAGMA", ColorMapKind::Magma},
                          {"diverging", ColorMapKind::Diverging},
                          {"jet", std::nullopt},
                          {"", std::nullopt},
                          {"viridis ", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(ColorMapByName(c.name), c.kind) << c.name;
    for (ColorMapKind k :
         {ColorMapKind::Grey, ColorMapKind::Viridis, ColorMapKind::Magma, ColorMapKind::Diverging})
        EXPECT_EQ(ColorMapByName(ColorMapName(k)), k);
}

// Published colours of the perceptually uniform maps at their ends and at a few inner
// points.
TEST(ColorMapTest, AnchorColoursMatchThePublishedMaps) {
    struct Case {
        ColorMapKind kind;
        double t;
        std::uint32_t argb;
    };
    const Case cases[] = {
        {ColorMapKind::Viridis, 0.0, 0xFF440154}, {ColorMapKind::Viridis, 0.25, 0xFF3B528B},
        {ColorMapKind::Viridis, 0.5, 0xFF21918C}, {ColorMapKind::Viridis, 0.75, 0xFF5EC962},
        {ColorMapKind::Viridis, 1.0, 0xFFFDE725}, {ColorMapKind::Magma, 0.0, 0xFF000004},
        {ColorMapKind::Magma, 0.5, 0xFFB73779},   {ColorMapKind::Magma, 1.0, 0xFFFCFDBF},
        {ColorMapKind::Grey, 0.0, 0xFF000000},    {ColorMapKind::Grey, 1.0, 0xFFFFFFFF},
        {ColorMapKind::Grey, 0.5, 0xFF808080},
    };
    for (const Case& c : cases) ExpectNear(ColorMapArgb(c.kind, c.t), c.argb, 4, "anchor");
}

TEST(ColorMapTest, OutOfRangeValuesAreClampedToTheEnds) {
    for (ColorMapKind k : {ColorMapKind::Grey, ColorMapKind::Viridis, ColorMapKind::Magma,
                           ColorMapKind::Diverging}) {
        EXPECT_EQ(ColorMapArgb(k, -3.0), ColorMapArgb(k, 0.0));
        EXPECT_EQ(ColorMapArgb(k, 7.0), ColorMapArgb(k, 1.0));
        EXPECT_EQ(ColorMapArgb(k, std::nan("")), ColorMapArgb(k, 0.0));
    }
}

// The sequential maps get lighter all the way and span most of the lightness range;
// that is what makes them readable in grey print and for colour-blind readers.
TEST(ColorMapTest, SequentialMapsRiseInLightnessEverywhere) {
    for (ColorMapKind k : {ColorMapKind::Grey, ColorMapKind::Viridis, ColorMapKind::Magma}) {
        double previous = Lightness(ColorMapArgb(k, 0.0));
        for (int i = 1; i <= 200; ++i) {
            const double l = Lightness(ColorMapArgb(k, i / 200.0));
            EXPECT_GT(l, previous - 0.3) << ColorMapName(k) << " at " << i / 200.0;
            previous = std::max(previous, l);
        }
        EXPECT_GT(Lightness(ColorMapArgb(k, 1.0)) - Lightness(ColorMapArgb(k, 0.0)), 60.0);
        // Equal steps in t make comparable steps in lightness: no stretch of the map
        // carries more than twice its share.
        const double total = Lightness(ColorMapArgb(k, 1.0)) - Lightness(ColorMapArgb(k, 0.0));
        for (int i = 0; i < 10; ++i) {
            const double step =
                Lightness(ColorMapArgb(k, (i + 1) / 10.0)) - Lightness(ColorMapArgb(k, i / 10.0));
            EXPECT_LT(step, 0.2 * total) << ColorMapName(k) << " decile " << i;
        }
    }
}

// The diverging map is lightest at zero (t = 0,5), darkens towards both ends and
// reaches about the same lightness at both, with blue below and red above.
TEST(ColorMapTest, DivergingMapIsLightInTheMiddleAndSymmetricInLightness) {
    const double middle = Lightness(ColorMapArgb(ColorMapKind::Diverging, 0.5));
    for (int i = 0; i < 50; ++i) {
        const double lo = Lightness(ColorMapArgb(ColorMapKind::Diverging, i / 100.0));
        const double hi = Lightness(ColorMapArgb(ColorMapKind::Diverging, 1.0 - i / 100.0));
        EXPECT_LT(lo, middle);
        EXPECT_LT(hi, middle);
        EXPECT_NEAR(lo, hi, 6.0) << i;
    }
    const std::uint32_t low = ColorMapArgb(ColorMapKind::Diverging, 0.0);
    const std::uint32_t high = ColorMapArgb(ColorMapKind::Diverging, 1.0);
    EXPECT_GT(Channel(low, 0), Channel(low, 16));
    EXPECT_GT(Channel(high, 16), Channel(high, 0));
}

} // namespace
