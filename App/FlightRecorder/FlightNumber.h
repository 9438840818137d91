#pragma once
// How flight rows write a double: the shortest decimal text that reads back as the same value,
// with a digit after the point also for whole numbers ("0.5", "1.0"), and the exponent form for
// very small and very large magnitudes ("5e-05", "1e+16").

#include <QString>

namespace qm {

QString shortestDecimal(double value);

}  // namespace qm
