// The program's entry. The window shell is not built yet; until it is, the program says so in one
// line and exits, so the start command still proves that everything builds.
#include <cstdio>

namespace corvanel {
const char* product_name();
}

int main() {
  std::fprintf(stderr, "%s: the window cannot start yet: the command bridge and the page are not built\n",
               corvanel::product_name());
  return 1;
}
