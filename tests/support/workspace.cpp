#include "support/workspace.h"

#include <filesystem>
#include <unistd.h>

namespace testing_support {

void close_inherited_handles_at_exec() { ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); }

// The directory by its canonical name: a failure report shows paths as the
// system resolves them.
Workspace::Workspace() : dir(std::filesystem::canonical(make_temp_dir()).string()) {
  close_inherited_handles_at_exec();
}

Workspace::~Workspace() {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

void Workspace::add(const std::string& name, const std::string& bytes) {
  write_file(path(name), bytes);
  keep(name);
}

std::vector<std::string> Workspace::changed_files() const {
  std::vector<std::string> changed;
  for (const auto& [name, before] : kept_)
    if (!(state_of(path(name)) == before)) changed.push_back(name);
  return changed;
}

}  // namespace testing_support
