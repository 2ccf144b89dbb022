/*
 * Copies the represented path, file name and title of the application's windows, plus the main
 * window's title, into a plain CubaseWindows value, which project_window_step hands to
 * read_project_window.
 */
#include "editor/cubase_windows.h"

#include <algorithm>

#include "api/form_encoding.h"
#include "appkit/application.h"

namespace quenlo {
namespace {

WindowAnswers answers_of(const appkit::Window& window) {
  WindowAnswers answers;
  if (window.represented_url) answers.represented_url_path = url_path(*window.represented_url);
  answers.represented_filename = window.represented_filename;
  answers.title = window.title;
  return answers;
}

}  // namespace

std::optional<std::string> url_path(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with("//")) {
    size_t slash = rest.find('/', 2);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path = percent_decode(rest);
  if (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

CubaseWindows read_cubase_windows() {
  appkit::expect_main_thread("read_cubase_windows");
  appkit::Application& app = appkit::app();
  CubaseWindows cubase;
  const auto& list = app.windows();
  size_t n = std::min(list.size(), kMaxWindowsRead);
  cubase.windows.emplace();
  // A null entry keeps its place as nullopt, so positions still match the application's list.
  for (size_t i = 0; i < n; ++i)
    cubase.windows->push_back(list[i] ? std::optional(answers_of(*list[i])) : std::nullopt);
  if (const appkit::Window* main = app.main_window()) cubase.main_window_title = main->title;
  return cubase;
}

}  // namespace quenlo
