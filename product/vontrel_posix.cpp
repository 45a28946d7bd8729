// Stand-in for the editor on Linux: a program that keeps its executable busy
// until it is closed (a signal ends it).
#include <unistd.h>

int main() {
  for (;;) pause();
}
