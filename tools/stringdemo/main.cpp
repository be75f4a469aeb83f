// Placeholder until the string layer lands; replaced by the launcher later.
#include <cstdio>
int main() { std::puts("NimbrelSolution: build is set up."); return 0; }
