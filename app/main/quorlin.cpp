// quorlin: the viewer and batch translator.
#include <cstdio>

int main(int, char**)
{
    std::printf("Quorlin_v18.0 (build 79.6)\n");
    return 0;
}
