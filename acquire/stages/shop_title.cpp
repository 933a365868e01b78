/*
 * Applies the settings' title rules to an item's title. When the rules would remove the whole
 * title or make it too long, the page's title is kept and the item's log line gives the reason.
 */
#include "acquire/stages/shop_title.h"

#include <expected>
#include <string>

#include "package/title_rules.h"

namespace kestrune {

void applyShopTitle(ItemRecord& record, const StageContext& context) {
  if (record.title.empty() || context.settings == nullptr) return;
  // A copy of the current settings, so the removal and replacement lists both come from the same
  // moment.
  const Settings settings = context.settings->current();
  const TitleRules rules = parseTitleRules(settings.titleRemovals, settings.titleReplacements);
  if (rules.empty()) return;
  std::expected<std::string, TitleRulesRefusal> title = applyTitleRules(rules, record.title);
  if (!title) {
    switch (title.error()) {
      case TitleRulesRefusal::nothingLeft:
        context.logItem(record.itemNumber, "标题规则会删去整个标题，保留页面上的标题");
        break;
      case TitleRulesRefusal::tooLong:
        context.logItem(record.itemNumber, "标题规则会使标题长于30个汉字，也长于页面上的标题，保留页面上的标题");
        break;
    }
    return;
  }
  record.title = std::move(*title);
}

}  // namespace kestrune
