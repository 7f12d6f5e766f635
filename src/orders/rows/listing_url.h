#pragma once

// Market listing URLs in the item column: taking the query off, and the market hash name that
// such a URL names.

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace orders {

// What follows "http://" or "https://" (in any letter case) at the start of `text`; nothing when
// it begins with neither.
std::optional<std::string_view> afterHttpScheme(std::string_view text);

// Parses `url` as an absolute URL (scheme "://" authority path, then an optional query after the
// first "?" and an optional fragment after the first "#") and serialises it again without its
// query: the scheme in lower case, "://", the authority as given, the path, a bare "?" when the
// URL ended its part before the fragment with its only "?", and "#" with the fragment unless that
// is empty. Path and fragment stay as written when they are validly escaped, else they are
// escaped anew from their decoded form. Meant for texts that begin with market::listingPrefix.
// Fails, with a text naming the fault, on a control byte (below 0x20, or 0x7F) anywhere, a "%" in
// the path or fragment that is not followed by two hexadecimal digits, or a text that is not an
// absolute URL with an authority.
util::Result<std::string> stripQueryString(std::string_view url);

// Decodes a query component: "%" and two hexadecimal digits (either case) become that byte, "+"
// becomes a space. Nothing when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> queryUnescape(std::string_view text);

// The market hash name of a listing URL (a text that begins with market::listingPrefix): the URL
// without its query, every occurrence of the prefix removed, slashes at its end dropped, the rest
// decoded as a query component. Empty when that decoding fails. Fails as stripQueryString does.
util::Result<std::string> nameFromListingUrl(std::string_view url);

}  // namespace orders
