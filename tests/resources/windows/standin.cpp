// Stands in for a program whose file a resource module carries (the uninstall
// launcher, the uninstaller), while the programs themselves do not build here.
#include <cstdio>

int main() {
    std::puts("stand-in " STANDIN_NAME);
    return 0;
}
