/*
 * Writes a double as the shortest decimal that reads back the same. The shortest scientific digits
 * come from `std::to_chars`, and for decimal exponents from -4 to 15 they are rewritten in
 * positional form with at least one digit after the point. NaN and the infinities get fixed words.
 */
#include "App/FlightRecorder/FlightNumber.h"

#include <charconv>
#include <cmath>
#include <string>

namespace qm {

QString shortestDecimal(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // The shortest digits that read back the same, as d.ddde±XX.
    char buffer[64];
    // Scientific format without a precision yields the shortest round-trip digits, such as
    // "1.25e+01".
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, written.ptr);
    const std::size_t e = text.find('e');
    const int exponent = std::stoi(text.substr(e + 1));
    std::string mantissa = text.substr(0, e);
    const bool negative = mantissa.front() == '-';
    if (negative)
        mantissa.erase(0, 1);
    // Outside that range the text stays as `to_chars` wrote it, for example "5e-05" or "1e+16".
    if (exponent < -4 || exponent >= 16)
        return QString::fromStdString(text);

    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    std::string out;
    if (exponent < 0) {
        // For 0.00123 the mantissa "1.23" at exponent -3 becomes "0." + "00" + "123".
        out = "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    } else {
        const std::size_t point = std::size_t(exponent) + 1;
        // With exponent 3, "1.5" becomes "15" padded to "1500.0". With exponent 1, "1.25" splits
        // into "12.5".
        if (digits.size() <= point)
            out = digits + std::string(point - digits.size(), '0') + ".0";
        else
            out = digits.substr(0, point) + "." + digits.substr(point);
    }
    return QString::fromStdString((negative ? "-" : "") + out);
}

}  // namespace qm
