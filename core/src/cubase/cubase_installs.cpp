#include "cubase/cubase_installs.h"

#include <algorithm>
#include <pugixml.hpp>

#include "base/record_json.h"
#include "base/text.h"
#include "base/unicode_text.h"

namespace quenlo {
namespace fs = std::filesystem;

namespace {

std::string read_bundle_version(const fs::path& bundle, const InstallPlaces& places,
                                ToolRunner& tools) {
  ToolRun run;
  run.path = places.plutil_path;
  run.args = {"-extract", "CFBundleShortVersionString",
              "raw",      "-o",
              "-",        (bundle / "Contents" / "Info.plist").string()};
  auto result = tools.run(run);
  if (!result || !result->ok()) return {};
  return std::string(trim_ascii(to_valid_utf8(result->out)));
}

uint32_t major_of(std::string_view version) {
  return parse_u32_decimal(version.substr(0, version.find('.'))).value_or(0);
}

void collect_installs(const fs::path& folder, const InstallPlaces& places, ToolRunner& tools,
                      std::vector<CubaseInstall>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;  // a folder that cannot be listed is skipped
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = path_text(it->path().filename());
    bool product = name.starts_with("Cubase") || name.starts_with("Nuendo");
    if (name.size() <= 5 || !product || !name.ends_with(".app")) continue;
    CubaseInstall install;
    install.app_path = path_text(it->path());
    install.version = read_bundle_version(it->path(), places, tools);
    install.major_version = major_of(install.version);
    std::error_code meta_ec;
    auto component =
        fs::status(it->path() / "Contents" / "Components" / "DAWproject.bundle", meta_ec);
    install.has_dawproject = !meta_ec && fs::exists(component);
    install.name = name.substr(0, name.size() - 4);
    out.push_back(std::move(install));
  }
}

bool read_text_file(const fs::path& path, std::string& out) {
  std::optional<std::string> bytes = read_whole_file(path);
  if (!bytes) return false;
  out = std::move(*bytes);
  return is_valid_utf8(out);  // the preferences are read as text; other bytes are a failure
}

// The element after node in document order, not leaving the subtree of root; depth follows it.
pugi::xml_node next_in_document(pugi::xml_node node, pugi::xml_node root, size_t& depth) {
  if (pugi::xml_node child = node.first_child()) {
    ++depth;
    return child;
  }
  while (node && node != root) {
    if (pugi::xml_node sibling = node.next_sibling()) return sibling;
    node = node.parent();
    --depth;
  }
  return {};
}

// The deepest nesting of the document, or more than MAX_RECENT_XML_DEPTH as soon as it is found.
bool nesting_within_limit(const pugi::xml_document& doc) {
  size_t depth = 0;
  for (pugi::xml_node n = doc.first_child(); n; n = next_in_document(n, doc, depth))
    if (depth > MAX_RECENT_XML_DEPTH) return false;
  return true;
}

// The first "Name" and "Path" values found below one item.
struct ItemStrings {
  std::optional<std::string> name, folder;
};

// An item whose subtree the walk is in: its depth and its place in the list of items.
struct OpenItem {
  size_t depth = 0;
  size_t index = 0;
};

// Gives a string's value to each open item that has none yet. Those are the innermost ones: an
// item got its value while every item around it was open too, so they all have one.
void give_to_open_items(const std::vector<OpenItem>& open, std::vector<ItemStrings>& items,
                        std::optional<std::string> ItemStrings::*field, const char* value) {
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    std::optional<std::string>& slot = items[it->index].*field;
    if (slot) return;
    slot = value;
  }
}

// The strings of the first MAX_RECENT_ITEMS items, in document order. One walk serves every
// item, so items inside items do not read their subtrees once for each item around them.
std::vector<ItemStrings> item_strings(const pugi::xml_document& doc) {
  std::vector<ItemStrings> items;
  std::vector<OpenItem> open;
  size_t depth = 0;
  for (pugi::xml_node n = doc.first_child(); n; n = next_in_document(n, doc, depth)) {
    while (!open.empty() && open.back().depth >= depth) open.pop_back();
    if (open.empty() && items.size() == MAX_RECENT_ITEMS) break;
    if (n.type() != pugi::node_element) continue;
    std::string_view tag = n.name();
    if (tag == "item" && items.size() < MAX_RECENT_ITEMS) {
      open.push_back(OpenItem{depth, items.size()});
      items.emplace_back();
    } else if (tag == "string" && !open.empty()) {
      std::string_view which = n.attribute("name").value();
      pugi::xml_attribute value = n.attribute("value");
      if (!value) continue;
      if (which == "Name") give_to_open_items(open, items, &ItemStrings::name, value.value());
      if (which == "Path") give_to_open_items(open, items, &ItemStrings::folder, value.value());
    }
  }
  return items;
}

}  // namespace

std::vector<CubaseInstall> find_cubase_installs(const InstallPlaces& places, ToolRunner& tools) {
  std::vector<CubaseInstall> installs;
  for (const fs::path& folder : places.application_folders)
    collect_installs(folder, places, tools, installs);
  std::stable_sort(installs.begin(), installs.end(),
                   [](const auto& a, const auto& b) { return a.major_version > b.major_version; });
  return installs;
}

std::vector<std::pair<uint32_t, fs::path>> preferences_folders(const fs::path& preferences) {
  std::vector<std::pair<uint32_t, fs::path>> found;
  std::error_code ec;
  fs::directory_iterator it(preferences, ec);
  if (ec) return found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = path_text(it->path().filename());
    if (name.size() <= 6 || !(name.starts_with("Cubase ") || name.starts_with("Nuendo "))) continue;
    std::string_view rest = std::string_view(name).substr(7);
    if (auto n = parse_u32_decimal(rest.substr(0, rest.find('.'))))
      found.emplace_back(*n, it->path());
  }
  return found;
}

std::vector<RecentProject> recent_projects_in_defaults(std::string_view text) {
  std::vector<RecentProject> projects;
  size_t at = text.find(R"(name="GRecentDocumentPaths")");
  if (at == std::string_view::npos) return projects;
  size_t open = text.find("<list", at);
  size_t close = text.find("</list>", at);
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return projects;
  std::string_view list = text.substr(open, close + 7 - open);
  // The file is re-read every 2 s, and the whole list is held as a tree before any item is
  // looked at: a list of millions of elements took a gigabyte and seconds on every read.
  if (list.size() > MAX_RECENT_LIST_BYTES) return projects;
  pugi::xml_document doc;
  auto parsed = doc.load_buffer(list.data(), list.size(), pugi::parse_default | pugi::parse_doctype,
                                pugi::encoding_utf8);
  if (!parsed) return projects;
  // A document type declaration is refused: it is how entity tricks get in.
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_doctype) return projects;
  if (!nesting_within_limit(doc)) return projects;
  for (ItemStrings& item : item_strings(doc)) {
    if (!item.name || !item.folder) continue;
    if (!ends_with_ascii_nocase(*item.name, ".cpr") && !ends_with_ascii_nocase(*item.name, ".npr"))
      continue;
    std::string path = (fs::path(*item.folder) / *item.name).string();
    projects.push_back(RecentProject{std::move(*item.name), std::move(path)});
  }
  return projects;
}

std::vector<RecentProject> read_recent_projects(const std::optional<std::string>& home) {
  if (!home) return {};
  auto folders = preferences_folders(fs::path(*home) / "Library" / "Preferences");
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [version, folder] : folders) {
    std::string text;
    if (!read_text_file(folder / "Defaults.xml", text)) continue;
    auto projects = recent_projects_in_defaults(text);
    if (!projects.empty()) return projects;
  }
  return {};
}

}  // namespace quenlo
