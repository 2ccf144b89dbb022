/*
 * Parses XML text into a pugixml tree and supplies the searches and attribute reads that work on
 * it. parse_xml comes first, since its checks settle that the tree has a root element and bounded
 * nesting. The searches compare local names and give a null node when nothing matches. Names and
 * attribute texts are views into the document, so they must not outlive it.
 */
#include "dawproject/xml_tree.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "base/unicode_text.h"

namespace quenlo {
namespace {

// The top level is enough to look at, because pugixml fails the parse on a DOCTYPE inside an
// element.
bool has_doctype(const pugi::xml_document& doc) {
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_doctype) return true;
  }
  return false;
}

// Follows parent and sibling links instead of recursing, so deep nesting can't exhaust the stack.
// For <a><b>x</b></a> the result is 2: the text is visited at depth 3, but only elements count.
size_t element_depth(pugi::xml_node root) {
  size_t depth = 1;
  size_t deepest = 0;
  pugi::xml_node n = root.first_child();
  while (n) {
    if (n.type() == pugi::node_element) deepest = std::max(deepest, depth);
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    while (!n.next_sibling()) {
      n = n.parent();
      --depth;
      if (n == root) return deepest;
    }
    n = n.next_sibling();
  }
  return deepest;
}

}  // namespace

std::expected<void, std::string> parse_xml(pugi::xml_document& doc, std::string& text) {
  // A document type is kept as a node so it can be seen and refused; pugixml itself never
  // expands entities beyond the five predefined ones and character references.
  unsigned flags =
      pugi::parse_default | pugi::parse_doctype | pugi::parse_comments | pugi::parse_pi;
  // pugixml writes into this buffer and its nodes point there, so the caller must keep `text`
  // alive and unchanged as long as `doc` is used.
  pugi::xml_parse_result result =
      doc.load_buffer_inplace(text.data(), text.size(), flags, pugi::encoding_utf8);
  if (!result) {
    return std::unexpected(
        fmt::format("{} at byte {}", result.description(), static_cast<long long>(result.offset)));
  }
  if (has_doctype(doc))
    return std::unexpected(std::string("it declares a document type, which isn't allowed"));
  if (!doc.document_element()) return std::unexpected(std::string("it has no root element"));
  if (element_depth(doc) > XML_MAX_DEPTH)
    return std::unexpected(fmt::format("it nests elements more than {} deep", XML_MAX_DEPTH));
  return {};
}

std::string_view local_name(pugi::xml_node node) {
  std::string_view name = node.name();
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool is_element(pugi::xml_node node, std::string_view local) {
  return node.type() == pugi::node_element && local_name(node) == local;
}

pugi::xml_node first_child_element(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
    if (is_element(n, local)) return n;
  }
  return {};
}

pugi::xml_node next_in_document(pugi::xml_node node, pugi::xml_node root) {
  if (pugi::xml_node child = node.first_child()) return child;
  // Without a child, climbs to the nearest ancestor that has a next sibling. Stopping at `root`
  // before asking for its sibling keeps the walk inside the subtree.
  for (pugi::xml_node n = node; n && n != root; n = n.parent()) {
    if (pugi::xml_node next = n.next_sibling()) return next;
  }
  return {};
}

pugi::xml_node first_descendant_element(pugi::xml_node root, std::string_view local) {
  for (pugi::xml_node n = next_in_document(root, root); n; n = next_in_document(n, root)) {
    if (is_element(n, local)) return n;
  }
  return {};
}

std::optional<std::string_view> attr_text(pugi::xml_node node, const char* name) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) return std::nullopt;
  return std::string_view(a.value());
}

std::optional<double> parse_real(std::string_view text) {
  text = trim_white_space(text);
  // from_chars takes a minus but no plus, so one plus is dropped here. A second sign is refused,
  // or "+-5" would read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // "1.5x" fails because the end isn't reached, and "inf" or "nan", which from_chars accepts, fail
  // the finite test.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<double> attr_number(pugi::xml_node node, const char* name) {
  std::optional<std::string_view> text = attr_text(node, name);
  if (!text) return std::nullopt;
  return parse_real(*text);
}

}  // namespace quenlo
