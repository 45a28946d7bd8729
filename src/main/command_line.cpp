#include "src/main/command_line.h"

#include <algorithm>

namespace vontrel::startup {

bool is_switch(std::string_view arg) {
  for (std::string_view name : {"--silent", "--uninstall", "--no-desktop", "--dir", "--log"})
    if (arg == name) return true;
  return false;
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine cl;
  auto has = [&](std::string_view s) { return std::find(args.begin(), args.end(), s) != args.end(); };
  cl.silent = has("--silent");
  cl.uninstall = has("--uninstall");
  cl.no_desktop = has("--no-desktop");
  auto dir = std::find(args.begin(), args.end(), "--dir");
  if (dir != args.end() && std::next(dir) != args.end()) cl.dir = *std::next(dir);
  auto log = std::find(args.begin(), args.end(), "--log");
  if (log != args.end() && std::next(log) != args.end() && !is_switch(*std::next(log))) cl.log = *std::next(log);
  return cl;
}

bool holds_quote(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.find('"') != std::string::npos; });
}

std::vector<std::string> read_windows_command_line(std::string_view line) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = 0;
  // The program's name: up to the next quote when it starts with one, else
  // up to the first blank; a backslash means nothing there.
  if (!line.empty() && line[0] == '"') {
    const auto end = line.find('"', 1);
    i = end == std::string_view::npos ? line.size() : end + 1;
  } else {
    while (i < line.size() && !blank(line[i])) ++i;
  }

  std::vector<std::string> args;
  while (true) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) return args;
    std::string arg;
    // 0 outside quotes, 1 inside; a run of quotes counts on from here, and
    // every third quote of a run is a quote of the value.
    int quotes = 0;
    auto quote_run = [&] {
      while (i < line.size() && line[i] == '"') {
        if (++quotes == 3) {
          arg += '"';
          quotes = 0;
        }
        ++i;
      }
      if (quotes == 2) quotes = 0;
    };
    while (i < line.size() && (quotes == 1 || !blank(line[i]))) {
      if (line[i] == '\\') {
        std::size_t run = 0;
        while (i < line.size() && line[i] == '\\') ++run, ++i;
        if (i == line.size() || line[i] != '"') {
          arg.append(run, '\\');
        } else if (run % 2 == 0) {
          arg.append(run / 2, '\\');
          ++quotes;
          ++i;
          quote_run();
        } else if (quotes == 1 && (i + 1 == line.size() || blank(line[i + 1]))) {
          // "C:\Apps\" --log …: the folder's own backslash, then its closing quote.
          arg.append(run, '\\');
          quotes = 0;
          ++i;
        } else {
          arg.append(run / 2, '\\');
          arg += '"';
          ++i;
          quote_run();
        }
      } else if (line[i] == '"') {
        ++quotes;
        ++i;
        quote_run();
      } else {
        arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
}

}  // namespace vontrel::startup
