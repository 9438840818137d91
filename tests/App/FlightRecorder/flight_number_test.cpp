// Doubles in flight rows: the shortest text that reads back as the same value.

#include "App/FlightRecorder/FlightNumber.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qm;

// Whole values keep ".0", up to 1e15 written out. From 1e16 an exponent is used, as it is for
// 5e-05, while 0.0001 stays fixed. NaN reads "nan".
TEST(FlightNumber, ShortestTextThatReadsBack)
{
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"},       {1.0, "1.0"},         {0.0, "0.0"},        {-2.0, "-2.0"},
        {0.1, "0.1"},       {1.0 / 3, "0.3333333333333333"},            {0.00015259021896696422, "0.00015259021896696422"},
        {5e-05, "5e-05"},   {0.0001, "0.0001"},   {123456.75, "123456.75"}, {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},             {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortestDecimal(value), QString::fromLatin1(text)) << text;
        // Only NaN is unequal to itself, so the round-trip check skips it.
        if (value == value) {
            EXPECT_EQ(shortestDecimal(value).toDouble(), value) << text;
        }
    }
}
