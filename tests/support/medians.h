// The median of measured values, for benchmarks that compare figures taken
// in the same run.
#pragma once

#include <algorithm>
#include <vector>

namespace testsupport {

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace testsupport
