#include "studio/online/api/ValidationReport.h"

#include <algorithm>

namespace studio {

int ValidationReport::errors() const {
    return static_cast<int>(std::count_if(issues.begin(), issues.end(), [](const ValidationIssue& i) { return i.error; }));
}

int ValidationReport::warnings() const {
    return static_cast<int>(issues.size()) - errors();
}

}  // namespace studio
