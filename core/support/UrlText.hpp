// A URL as a log line or message may show it.
#pragma once

#include <string>
#include <string_view>

namespace UrlText {

// The URL with the password of its user information replaced by "***" ("https://user:***@host/path");
// everything else as given. The password runs from the first ":" of the authority to the last "@" of the
// text, whatever "/", "?" or "#" it holds. A text without "://" is read as starting with its authority.
std::string withoutPassword(std::string_view url);

} // namespace UrlText
