/*
 * Normalises a path by string work alone: the parts of the current directory (for a relative path)
 * and then of the path go through one stack, where ".." pops and empty or "." parts are dropped.
 */
#include "platform/append_file.h"

#include <vector>

namespace Varnel::Livewire::Pellicor::platform {

std::string ResolveFullPath(std::string_view current_directory,
                            std::string_view path) {
  std::vector<std::string_view> parts;
  auto add_parts = [&parts](std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('/', start);
      if (end == std::string_view::npos) {
        end = text.size();
      }
      std::string_view part = text.substr(start, end - start);
      if (part == "..") {
        // At the root ".." is ignored, so "/../../z" gives "/z".
        if (!parts.empty()) {
          parts.pop_back();
        }
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
  };
  if (!path.starts_with('/')) {
    add_parts(current_directory);
  }
  add_parts(path);

  std::string full;
  for (std::string_view part : parts) {
    full.push_back('/');
    full.append(part);
  }
  // An empty stack stands for the root, so "/" stays "/".
  if (full.empty() || path.ends_with('/')) {
    full.push_back('/');
  }
  return full;
}

}  // namespace Varnel::Livewire::Pellicor::platform
