#pragma once
// Links to studio projects on Lyvo's web site, as the service and older records give them.
#include <string>
#include <string_view>

namespace quenlo {

// The link unchanged when it is empty or begins with "http"; otherwise resolved against the
// web site's base address (unchanged again when that fails).
std::string absolute_web_url(std::string_view link, std::string_view web_base);

// The studio project id a link names: its "project_id" or "initial_project_id" query value,
// else the last path segment under "/studio"; empty when it names none.
std::string studio_project_id_from_url(std::string_view link, std::string_view web_base);

}  // namespace quenlo
