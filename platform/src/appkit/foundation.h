#pragma once
// The little of Foundation the stand-in's messages need: file URLs as text, and the NSObject
// messages every object answers (respondsToSelector:, isKindOfClass:, performSelector:withObject:).
#include <optional>
#include <string>
#include <string_view>

#include "appkit/objc.h"

namespace quenlo::appkit {

// NSURL fileURLWithPath: as its absoluteString: "file://" and the path with every byte outside
// the path characters of RFC 3986 percent-encoded. A relative path is taken as it is.
std::string file_url_from_path(std::string_view path);
// NSURL path: the path of a "file://" URL with its escapes decoded; none for any other URL or a
// broken escape.
std::optional<std::string> path_from_file_url(std::string_view url);

// Sends respondsToSelector: with the selector's name.
bool responds_to(Object& object, std::string_view selector);

// Adds the NSObject methods above to NSObject. Private to the stand-in.
void add_foundation_methods(Class& ns_object);

}  // namespace quenlo::appkit
