// What the removal check must refuse: code outside the removal module calling the system's
// removals itself. Built only to be checked, never linked into anything.
#include <unistd.h>

#include <filesystem>

void removes_on_its_own(const char* path) {
  ::unlink(path);
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}
