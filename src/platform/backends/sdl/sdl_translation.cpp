// gettext for the boxes, in the player's message locale for the look-up only (uselocale), with the catalogue's
// text always handed over as UTF-8. LANGUAGE chooses among languages as gettext always lets it.
#include "backends/sdl/sdl_translation.h"

#include <libintl.h>
#include <locale.h>

#include "presentation/message_box/box_text.h"

namespace qv::platform {

BoxTranslation::BoxTranslation(const std::string& locale_dir)
{
    if (locale_dir.empty()) return;
    if (bindtextdomain(TEXT_DOMAIN, locale_dir.c_str()) == nullptr ||
        bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8") == nullptr) {
        return;
    }
    // A locale that is not installed (its name set, its data missing) gives no translation, as with any program.
    messages_ = newlocale(LC_MESSAGES_MASK, "", (locale_t)0);
}

BoxTranslation::~BoxTranslation()
{
    if (messages_ != (locale_t)0) freelocale(messages_);
}

std::string BoxTranslation::text(const std::string& utf8) const
{
    if (messages_ == (locale_t)0) return utf8;
    const locale_t before = uselocale(messages_);
    const std::string shown = translate_box_text(utf8, [](const std::string& id, unsigned long count) {
        return std::string(dngettext(TEXT_DOMAIN, id.c_str(), id.c_str(), count));
    });
    uselocale(before);
    return shown;
}

}  // namespace qv::platform
