// The Linux entry point.
#include "src/main/startup.h"

int main(int argc, char** argv) { return vontrel::startup::run({argv + 1, argv + argc}); }
