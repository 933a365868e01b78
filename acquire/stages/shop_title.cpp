#include "acquire/stages/shop_title.h"

#include <optional>
#include <string>

#include "package/title_rules.h"

namespace kestrune {

void applyShopTitle(ItemRecord& record, const StageContext& context) {
  if (record.title.empty() || context.settings == nullptr) return;
  const Settings settings = context.settings->current();
  const TitleRules rules = parseTitleRules(settings.titleRemovals, settings.titleReplacements);
  if (rules.empty()) return;
  std::optional<std::string> title = applyTitleRules(rules, record.title);
  if (!title) {
    context.logItem(record.itemNumber, "标题规则会删去整个标题，保留页面上的标题");
    return;
  }
  record.title = std::move(*title);
}

}  // namespace kestrune
