/*
 * Prints a single line to standard output and exits successfully.
 */
#include <cstdio>

int main() {
    std::puts("The recovery engine is built; the program's window is not part of this build yet.");
    return 0;
}
