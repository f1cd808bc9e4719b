/*
 * Tells whether the user's locale is Chinese; the first non-empty variable alone decides, so
 * LC_ALL=C overrides LANG=zh_CN.
 */
#include "platform/PlatformLanguage.h"

#include "platform/Translate.h"

#include <cstdlib>

namespace fe::platform {

bool UserReadsChinese() {
    for (const char* Name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* Value = std::getenv(Name); Value != nullptr && *Value != '\0')
            return IsChineseLocaleName(Value);
    return false;
}

} // namespace fe::platform
