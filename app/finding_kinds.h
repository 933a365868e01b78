// The kinds of import finding as the completion window counts them: one short name per finding
// code ("标题过长"), and the line that counts a run's items under each. A finding's own words,
// which name the row's values ("标题长 74（汉字算 2），超过 60"), stay with the checks.
#pragma once

#include <QString>
#include <map>
#include <string>

namespace kestrune {

// "标题过长 3 个宝贝，主图过多 1 个宝贝": each code, in the order the checks run; a code the window
// has no name for follows under the code itself. Empty for none.
QString findingKindsText(const std::map<std::string, int>& itemsByCode);

}  // namespace kestrune
