// The program that builds the test suites' precompiled header (see CMakeLists.txt). It is an
// executable, as the test suites are, so that its header is compiled with the same code model.
int main() { return 0; }
