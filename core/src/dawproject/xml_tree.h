#pragma once
// The DAWproject's XML documents, read with pugixml into a read-only tree. Elements match by
// their local name, whatever their namespace prefix; attributes match by their full name, so a
// prefixed attribute never stands in for an unprefixed one.
#include <expected>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace quenlo {

// Deepest element nesting a document may have; real projects nest a dozen levels.
inline constexpr size_t XML_MAX_DEPTH = 512;

// Parses the text in place (the buffer is kept by the document). A document that declares a
// document type is refused, so no entity or external reference is ever looked at; so are
// documents without a root element and those nested deeper than XML_MAX_DEPTH. The error is
// the reader's own phrase, for the caller's sentence.
std::expected<void, std::string> parse_xml(pugi::xml_document& doc, std::string& text);

std::string_view local_name(pugi::xml_node node);
bool is_element(pugi::xml_node node, std::string_view local);

pugi::xml_node first_child_element(pugi::xml_node parent, std::string_view local);
// The first element below `root` (not root itself) in document order.
pugi::xml_node first_descendant_element(pugi::xml_node root, std::string_view local);
// The node after `node` in document order, staying inside `root`; null past the last one.
pugi::xml_node next_in_document(pugi::xml_node node, pugi::xml_node root);

// Calls visit(element) for every element below `root` named `local`, in document order.
template <class Visit>
void for_each_descendant_element(pugi::xml_node root, std::string_view local, Visit&& visit) {
  for (pugi::xml_node n = next_in_document(root, root); n; n = next_in_document(n, root)) {
    if (is_element(n, local)) visit(n);
  }
}

// The attribute's value, nothing when the element has no attribute of exactly that name.
std::optional<std::string_view> attr_text(pugi::xml_node node, const char* name);
// The value read as a decimal real number after trimming white space; an exponent is allowed,
// anything else, and any value that isn't finite, counts as absent.
std::optional<double> attr_number(pugi::xml_node node, const char* name);
// The real number in a text, by the same rule.
std::optional<double> parse_real(std::string_view text);

}  // namespace quenlo
