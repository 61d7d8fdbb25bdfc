// The reading panels' "changed value only" rule and their label texts.
#include "panels/ReadingLabels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

using Shown = std::vector<std::pair<std::size_t, float>>;

// The tests feed readings of three values to ShownValues and check which of them it reports, then
// check the texts made by FormatTwoDecimals. This helper turns the callback's calls into a list of
// index and value pairs in call order, so one comparison covers what was shown, what was left out
// and the order.
template <typename Value>
std::vector<std::pair<std::size_t, Value>> Update(panels::ShownValues<Value, 3>& values, std::array<Value, 3> reading)
{
    std::vector<std::pair<std::size_t, Value>> shown;
    values.Update(reading, [&](std::size_t index, Value value) { shown.emplace_back(index, value); });
    return shown;
}

TEST(ShownValues, TheFirstReadingShowsEveryValueAndLaterOnesOnlyWhatChanged)
{
    panels::ShownValues<float, 3> values;
    EXPECT_EQ(Update(values, {0.0f, -1.0f, 0.0f}), (Shown{{0, 0.0f}, {1, -1.0f}, {2, 0.0f}}));
    EXPECT_TRUE(Update(values, {0.0f, -1.0f, 0.0f}).empty());
    // Index 0 is still 0.0, so it is missing here; only -1.0 to -0.98 and 0.0 to 0.01 count as
    // changes.
    EXPECT_EQ(Update(values, {0.0f, -0.98f, 0.01f}), (Shown{{1, -0.98f}, {2, 0.01f}}));
    EXPECT_EQ(values.Last(), (std::array<float, 3>{0.0f, -0.98f, 0.01f}));
}

TEST(ShownValues, StartsAtTheLargestSinglePrecisionValueSoThatOnlyThatValueIsNotShownFirst)
{
    constexpr float largest = std::numeric_limits<float>::max();
    panels::ShownValues<double, 3> values;
    EXPECT_EQ(values.Last()[0], 3.4028234663852886e38);
    std::vector<std::pair<std::size_t, double>> expected{{1, 0.5}};
    // Indexes 0 and 2 equal the starting value and so look unchanged; only 0.5 at index 1 is
    // reported.
    EXPECT_EQ(Update<double>(values, {largest, 0.5, largest}), expected);
}

TEST(ShownValues, ANaNIsShownEveryTime)
{
    panels::ShownValues<double, 3> values;
    const double nan = std::nan("");
    Update<double>(values, {nan, 1.0, 2.0});
    // The repeated 1.0 and 2.0 drop out, but NaN compares unequal even to itself, so index 0 is
    // reported again.
    const auto shown = Update<double>(values, {nan, 1.0, 2.0});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, 0u);
    EXPECT_TRUE(std::isnan(shown[0].second));
}

TEST(ReadingTexts, TwoDecimalsAndTheSuffix)
{
    struct Case {
        double value;
        const char* suffix;
        const char16_t* text;
    };
    // 1.005 has no exact double and is stored slightly lower, hence 1.00. A negative value that
    // rounds to zero keeps its sign.
    const Case cases[] = {
        {-0.98f, "g", u"-0.98g"}, {0.0, "g", u"0.00g"},  {1.005, "", u"1.00"},   {0.5236, "", u"0.52"},
        {-0.004, "", u"-0.00"},   {12345.678, "", u"12345.68"}, {3.4028234663852886e38, "",
         u"340282346638528859811704183484516925440.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(panels::FormatTwoDecimals(c.value, c.suffix), c.text) << c.value;
}

TEST(ReadingTexts, ATextLongerThanTheBufferIsCut)
{
    // The double nearest 1e200 lies just below it, so its 200 digits start with 9999 instead of
    // 1000.
    const std::u16string text = panels::FormatTwoDecimals(1e200, "g");
    EXPECT_EQ(text.size(), panels::kLabelBufferSize - 1);
    EXPECT_EQ(text.substr(0, 4), u"9999");
}

}  // namespace
